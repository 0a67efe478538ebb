// The poll loop of HttpReactor_MG on Boost.Asio, its connections and the
// request parser on Boost.Beast. The only translation unit that includes Beast.
#include "httpreactor_mg.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutexLocker>
#include <QtNetwork/QNetworkInterface>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>

#include "publictools.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kReadSize = 65536;
constexpr std::size_t kStreamPiece = 65536;
constexpr std::uint64_t kNoBodyLimit = std::numeric_limits<std::uint64_t>::max();
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

const QByteArray kHtmlUtf8 = QByteArrayLiteral("Content-Type: text/html; charset=UTF-8\r\n");
const QByteArray kPage404 = QByteArrayLiteral(
    "<html>  <head>    <title>404 Not Found</title>  </head>  <body>    <h1>404 Not Found</h1>"
    "    <p>The requested URL was not found on this server.</p>  </body></html>");
const QByteArray kContinue = QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n");
const QByteArray kBodiesFull =
    QByteArrayLiteral("Payload Too Large: request bodies fill the memory set aside for them.\n");

QByteArray toBytes(beast::string_view text)
{
    return QByteArray(text.data(), int(text.size()));
}

// A body read into memory: an announced body takes its length at its first
// byte (its room was set aside at the head; pages are touched only as bytes
// come), one without a length grows with what comes. Each growth is asked of
// the gate first; the bytes end up in the message with no copy.
struct MemoryBody
{
    struct value_type
    {
        QByteArray bytes;
        HttpRequestParser_MG::GrowGate grow;
    };

    class reader
    {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body)
            : _body(body)
        {
        }
        void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec)
        {
            _announced = length ? *length : 0;
            ec = {};
        }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec)
        {
            QByteArray& bytes = _body.bytes;
            const std::size_t n = asio::buffer_size(buffers);
            const std::size_t had = std::size_t(bytes.size());
            const std::size_t need = had + n;
            const std::size_t capacity = std::size_t(bytes.capacity());
            if (need > capacity) {
                const std::size_t next =
                    _announced >= need ? std::size_t(_announced) : std::max(need, 2 * capacity);
                if (_body.grow && !_body.grow(capacity, next)) {
                    ec = http::error::body_limit;
                    return 0;
                }
                bytes.reserve(int(next));
            }
            bytes.resize(int(need));
            ec = {};
            return asio::buffer_copy(asio::buffer(bytes.data() + had, n), buffers);
        }
        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& _body;
        std::uint64_t _announced = 0;
    };
};

// The reactor whose poll loop runs on this thread, if any.
thread_local const HttpReactor_MG* tlPollReactor = nullptr;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- the parser ------------------------------------------------------------------

QByteArray HttpMessage_MG::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

struct HttpRequestParser_MG::Impl
{
    enum class Phase { Head, AfterHead, Memory, Stream, Complete, Refused };

    Phase phase = Phase::Head;
    bool noBody = false;
    std::optional<http::request_parser<http::empty_body>> head;
    std::optional<http::request_parser<MemoryBody>> memory;
    std::optional<http::request_parser<http::buffer_body>> stream;
    std::function<bool(const char*, std::size_t)> sink;
    std::unique_ptr<char[]> piece;
    HttpMessage_MG message;
    QString error;
    bool refused = false;  // the body's gate refused it room

    void takeHead()
    {
        const auto& m = head->get();
        message.method = toBytes(m.method_string());
        const QByteArray target = toBytes(m.target());
        const int q = target.indexOf('?');
        message.uri = q < 0 ? target : target.left(q);
        message.query = q < 0 ? QByteArray() : target.mid(q + 1);
        for (const auto& field : m) {
            if (message.headers.size() >= HttpMessage_MG::kMaxHeaders)
                break;
            message.headers.append({toBytes(field.name_string()), toBytes(field.value())});
        }
        const auto length = head->content_length();
        message.hasContentLength = length.has_value();
        message.contentLength = length.value_or(0);
        message.chunked = head->chunked();
        noBody = head->is_done();
    }

    Step fail(const beast::error_code& ec)
    {
        error = QString::fromStdString(ec.message());
        return Failed;
    }
};

HttpRequestParser_MG::HttpRequestParser_MG()
    : d(std::make_unique<Impl>())
{
    reset();
}

HttpRequestParser_MG::~HttpRequestParser_MG() = default;

void HttpRequestParser_MG::reset()
{
    d->phase = Impl::Phase::Head;
    d->noBody = false;
    d->memory.reset();
    d->stream.reset();
    d->sink = nullptr;
    d->message = HttpMessage_MG();
    d->error.clear();
    d->refused = false;
    d->head.emplace();
    d->head->header_limit(std::uint32_t(kMaxHeadSize));
    // The engine judges the announced length itself once the head is in.
    // (Beast 1.74 treats "no limit" as a limit of nothing, so: the largest.)
    d->head->body_limit(kNoBodyLimit);
    d->head->eager(false);
}

bool HttpRequestParser_MG::bodyFollows() const
{
    return d->phase != Impl::Phase::Head && !d->noBody;
}

void HttpRequestParser_MG::readBodyToMemory(quint64 limit, GrowGate grow)
{
    if (d->phase != Impl::Phase::AfterHead)
        return;
    if (d->noBody) {
        d->phase = Impl::Phase::Complete;
        return;
    }
    // Beyond the limit at once, before a byte of the body is taken.
    if (d->message.hasContentLength && d->message.contentLength > limit) {
        d->error = QStringLiteral("announced body of %1 bytes is beyond the limit of %2")
                       .arg(d->message.contentLength)
                       .arg(limit);
        d->head.reset();
        d->phase = Impl::Phase::Refused;
        return;
    }
    d->memory.emplace(std::move(*d->head));
    d->head.reset();
    if (grow) {
        Impl* impl = d.get();
        d->memory->get().body().grow = [impl, grow = std::move(grow)](std::size_t had, std::size_t next) {
            if (grow(had, next))
                return true;
            impl->refused = true;
            return false;
        };
    }
    d->memory->body_limit(limit);
    d->memory->eager(true);
    d->phase = Impl::Phase::Memory;
}

void HttpRequestParser_MG::streamBody(std::function<bool(const char*, std::size_t)> sink)
{
    if (d->phase != Impl::Phase::AfterHead)
        return;
    if (d->noBody) {
        d->phase = Impl::Phase::Complete;
        return;
    }
    d->stream.emplace(std::move(*d->head));
    d->head.reset();
    d->stream->body_limit(kNoBodyLimit);
    d->stream->eager(true);
    d->sink = std::move(sink);
    if (!d->piece)
        d->piece.reset(new char[kStreamPiece]);
    d->phase = Impl::Phase::Stream;
}

std::size_t HttpRequestParser_MG::bodyBytesHeld() const
{
    const std::size_t reading = d->memory ? std::size_t(d->memory->get().body().bytes.capacity()) : 0;
    return reading + std::size_t(d->message.body.capacity());
}

bool HttpRequestParser_MG::bodyRefused() const
{
    return d->refused;
}

const HttpMessage_MG& HttpRequestParser_MG::message() const
{
    return d->message;
}

QString HttpRequestParser_MG::errorText() const
{
    return d->error;
}

HttpRequestParser_MG::Step HttpRequestParser_MG::put(const char* data, std::size_t size,
                                                     std::size_t* used)
{
    *used = 0;
    beast::error_code ec;
    switch (d->phase) {
    case Impl::Phase::Head: {
        if (size == 0)
            return NeedMore;
        *used = d->head->put(asio::buffer(data, size), ec);
        if (ec == http::error::need_more)
            return NeedMore;
        if (ec)
            return d->fail(ec);
        if (!d->head->is_header_done())
            return NeedMore;
        d->takeHead();
        d->phase = Impl::Phase::AfterHead;
        return HeadDone;
    }
    case Impl::Phase::AfterHead:
        if (d->noBody) {
            d->phase = Impl::Phase::Complete;
            return Done;
        }
        d->error = QStringLiteral("body read without a chosen form");
        return Failed;
    case Impl::Phase::Memory: {
        if (!d->memory->is_done()) {
            if (size == 0)
                return NeedMore;
            *used = d->memory->put(asio::buffer(data, size), ec);
            if (ec == http::error::need_more)
                return NeedMore;
            if (ec)
                return d->fail(ec);
            if (!d->memory->is_done())
                return NeedMore;
        }
        d->message.body.swap(d->memory->get().body().bytes);
        d->memory.reset();
        d->phase = Impl::Phase::Complete;
        return Done;
    }
    case Impl::Phase::Stream: {
        std::size_t taken = 0;
        while (!d->stream->is_done()) {
            if (taken == size)
                break;
            auto& body = d->stream->get().body();
            body.data = d->piece.get();
            body.size = kStreamPiece;
            taken += d->stream->put(asio::buffer(data + taken, size - taken), ec);
            const std::size_t got = kStreamPiece - body.size;
            if (got > 0 && !d->sink(d->piece.get(), got)) {
                *used = taken;
                d->error = QStringLiteral("body refused by its sink");
                return Failed;
            }
            if (ec == http::error::need_buffer) {
                ec = {};
                continue;
            }
            if (ec == http::error::need_more)
                break;
            if (ec) {
                *used = taken;
                return d->fail(ec);
            }
        }
        *used = taken;
        if (!d->stream->is_done())
            return NeedMore;
        d->stream.reset();
        d->phase = Impl::Phase::Complete;
        return Done;
    }
    case Impl::Phase::Complete:
        return Done;
    case Impl::Phase::Refused:
        return Failed;
    }
    return Failed;
}

// ---- the event manager --------------------------------------------------------------

struct HttpLoop_MG
{
    struct Outgoing
    {
        quint64 connection = 0;
        quint64 request = 0;
        HttpReply_MG reply;
    };

    // Any thread: the outbox and the loop it wakes. Replies wait in the order
    // handed over; one wake-up at a time is on its way to the poll thread,
    // which then takes them all.
    QMutex outboxMutex;
    std::unique_ptr<asio::io_context> io;
    std::vector<Outgoing> outbox;
    bool wakePosted = false;

    // Poll thread only.
    HttpLimits_MG limits;
    std::unique_ptr<asio::steady_timer> sweep;
    std::function<void()> armSweep;
    qint64 lastLimitLog = 0;
    quint64 loggedClosures = 0;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> acceptRetry;
    std::unordered_map<quint64, std::shared_ptr<HttpConnection_MG>> connections;
    quint64 nextId = 1;
    // Open connections by peer address.
    QHash<QString, int> perAddress;
    // What all connections take of the receive budget (HttpConnection_MG::charge).
    qint64 held = 0;
    // Bytes that follow an answer which ends its connection land here, unread:
    // one buffer for every such connection.
    std::unique_ptr<char[]> discard;
    // The station's addresses when the loop started, for the Host check.
    QList<QHostAddress> stationAddresses;
};

// One accepted connection: its socket, receive buffer, parser, the request in
// progress and the cache-file side data. Lives on the poll thread.
class HttpConnection_MG : public std::enable_shared_from_this<HttpConnection_MG>
{
public:
    enum class State {
        ReadingHead,    // waiting for the head of the next request
        ReadingBody,    // a body goes into memory
        StreamingFile,  // a body goes into a cache file
        AwaitingReply,  // the request is queued; bytes behind it are kept
        Replying,       // the reply is being written; the next request waits for it
        Closing,        // an answer that ends the connection is being written
        Draining,       // sent and shut down; waiting briefly for the peer to stop
        Closed,
    };
    enum class Send {
        Interim,   // "100 Continue"
        Complete,  // a reply; the connection then reads the next request
        Close,     // an immediate reply; the connection then closes
    };

    HttpConnection_MG(HttpReactor_MG* reactor, tcp::socket socket, quint64 id)
        : fn_data(reactor), id(id), socket(std::move(socket)), drainTimer(this->socket.get_executor())
    {
        beast::error_code ec;
        const auto remote = this->socket.remote_endpoint(ec);
        if (!ec) {
            auto address = remote.address();
            if (address.is_v6() && address.to_v6().is_v4_mapped())
                address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
            ip = QString::fromStdString(address.to_string());
        }
        this->socket.set_option(tcp::no_delay(true), ec);
    }

    void start()
    {
        // Replies are written at once; only a socket with no room left waits
        // for the loop.
        beast::error_code ec;
        socket.non_blocking(true, ec);
        if (ec) {
            close();
            return;
        }
        readMore();
    }

    HttpLoop_MG& loop() const { return *fn_data->_loop; }

    void readMore()
    {
        if (readPending || state == State::Closed || peerClosed)
            return;
        readPending = true;
        auto self = shared_from_this();
        // What follows an answer that ends the connection is dropped unread.
        char* target = landing ? landing.get() : loop().discard.get();
        socket.async_read_some(asio::buffer(target, kReadSize),
                               [self](const beast::error_code& ec, std::size_t n) {
                                   self->onRead(ec, n);
                               });
    }

    void onRead(const beast::error_code& ec, std::size_t n)
    {
        readPending = false;
        if (state == State::Closed)
            return;
        if (ec) {
            // A peer that stopped sending still gets the answer it waits for.
            if (ec == asio::error::eof &&
                (state == State::AwaitingReply || state == State::Replying ||
                 state == State::Closing)) {
                peerClosed = true;
                return;
            }
            close();
            return;
        }
        lastByte = steadyMs();
        if (state == State::Closing || state == State::Draining) {
            landing.reset();  // the read into it has ended; later ones land in the discard
            readMore();
            return;
        }
        const auto room = buffer.prepare(n);
        std::memcpy(room.data(), landing.get(), n);
        buffer.commit(n);
        if (state == State::ReadingHead && !headBegun) {
            headBegun = true;
            since = lastByte;
        }
        HttpReactor_MG::fn(this, HttpReactor_MG::MgEvent::Read, nullptr);
        if (state == State::Closed)
            return;
        recharge();
        // Requests behind the current one wait here, within their share: the
        // peer's sending stops until the answer has left.
        if ((state == State::AwaitingReply || state == State::Replying) && !roomToReadAhead())
            return;
        readMore();
    }

    bool roomToReadAhead() const
    {
        const HttpLoop_MG& l = loop();
        return qint64(buffer.size()) + qint64(kReadSize) <= l.limits.pipelinedBytes &&
               l.held + qint64(kReadSize) <= l.limits.receiveBudget;
    }

    // Brings the connection's share of the receive budget up to date: the
    // receive buffer's capacity and the body's room (its announced length
    // from the head on, or what it takes when more).
    void recharge()
    {
        const qint64 body = std::max(reserved, qint64(parser.bodyBytesHeld()));
        const qint64 now = state == State::Closed ? 0 : qint64(buffer.capacity()) + body;
        loop().held += now - charge;
        charge = now;
    }

    // The body gate: room within what the head announced, else from the budget.
    bool mayGrowBody(std::size_t had, std::size_t next)
    {
        if (qint64(next) <= reserved)
            return true;
        const qint64 more = qint64(next) - std::max(qint64(had), reserved);
        HttpLoop_MG& l = loop();
        if (l.held + more > l.limits.receiveBudget)
            return false;
        l.held += more;
        charge += more;
        return true;
    }

    bool reading() const
    {
        return state == State::ReadingHead || state == State::ReadingBody ||
               state == State::StreamingFile;
    }

    // Parses what the buffer holds while a request is being read.
    void process()
    {
        processing = true;
        bool answered = false;
        bool more = true;
        while (more && reading()) {
            const auto data = buffer.data();
            std::size_t used = 0;
            const auto step = parser.put(static_cast<const char*>(data.data()), data.size(), &used);
            buffer.consume(used);
            switch (step) {
            case HttpRequestParser_MG::NeedMore:
                more = false;
                break;
            case HttpRequestParser_MG::Failed:
                processing = false;
                if (parser.bodyRefused()) {
                    // The body outgrew the room left for all bodies.
                    send(HttpReactor_MG::immediateReply(413, kHtmlUtf8, kBodiesFull), Send::Close);
                    return;
                }
                qCInfo(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "connection" << id
                                          << "request unreadable:" << parser.errorText();
                close();
                return;
            case HttpRequestParser_MG::HeadDone:
                HttpReactor_MG::fn(this, HttpReactor_MG::MgEvent::HttpHdrs,
                                   const_cast<HttpMessage_MG*>(&parser.message()));
                break;
            case HttpRequestParser_MG::Done:
                if (state == State::StreamingFile) {
                    finishCacheFile();
                } else {
                    HttpReactor_MG::fn(this, HttpReactor_MG::MgEvent::HttpMsg,
                                       const_cast<HttpMessage_MG*>(&parser.message()));
                }
                break;
            }
            // Answered while its message was in use: the next request begins here.
            if (replyDone) {
                replyDone = false;
                if (state == State::Replying) {
                    beginNextRequest();
                    answered = true;
                }
            }
        }
        processing = false;
        if (answered && peerClosed && reading())
            close();
    }

    void send(QByteArray bytes, Send kind)
    {
        if (state == State::Closed)
            return;
        if (kind == Send::Complete) {
            state = State::Replying;
            since = steadyMs();
        } else if (kind == Send::Close) {
            state = State::Closing;
            since = steadyMs();
            buffer.consume(buffer.size());
            buffer.shrink_to_fit();
            reserved = 0;  // nothing more is read for this request
            recharge();
        }
        writes.push_back({std::move(bytes), 0, kind});
        writeNext();
    }

    void writeNext()
    {
        if (writing || writes.empty() || state == State::Closed)
            return;
        auto self = shared_from_this();
        Write& front = writes.front();
        const char* bytes = front.bytes.constData();
        const std::size_t size = std::size_t(front.bytes.size());
        // Most replies fit the socket's buffer whole: one send, no pass of the loop.
        beast::error_code ec;
        const std::size_t sent = socket.write_some(asio::buffer(bytes + front.sent, size - front.sent), ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
            close();
            return;
        }
        if (sent > 0) {
            front.sent += sent;
            lastByte = steadyMs();
        }
        if (front.sent == size) {
            onSent();
            return;
        }
        writing = true;
        asio::async_write(socket, asio::buffer(bytes + front.sent, size - front.sent),
                          [self](const beast::error_code& ec, std::size_t) { self->onWritten(ec); });
    }

    void onWritten(const beast::error_code& ec)
    {
        writing = false;
        if (state == State::Closed)
            return;
        if (ec) {
            close();
            return;
        }
        lastByte = steadyMs();
        onSent();
    }

    // The first queued write has left whole.
    void onSent()
    {
        const Send kind = writes.front().kind;
        writes.pop_front();
        if (kind == Send::Close) {
            beginDrain();
            return;
        }
        if (kind == Send::Complete) {
            if (noFurtherRequests) {
                beginDrain();
                return;
            }
            if (processing) {
                // The reply left while its request's message is still in use
                // (a handler on the poll thread): process() goes on once it returns.
                replyDone = true;
                return;
            }
            beginNextRequest();
            process();
            if (state == State::Closed)
                return;
            if (peerClosed && reading()) {
                close();
                return;
            }
            recharge();
            // Reading may have stopped while the answer was awaited.
            if (reading() || ((state == State::AwaitingReply || state == State::Replying) &&
                              roomToReadAhead()))
                readMore();
        }
        writeNext();
    }

    // The response is complete: the next request may be parsed.
    void beginNextRequest()
    {
        state = State::ReadingHead;
        since = steadyMs();
        headBegun = buffer.size() > 0;
        parser.reset();
        reserved = 0;
        if (buffer.size() == 0 && buffer.capacity() > kReadSize)
            buffer.shrink_to_fit();
    }

    void beginDrain()
    {
        state = State::Draining;
        buffer.consume(buffer.size());
        beast::error_code ec;
        socket.shutdown(tcp::socket::shutdown_send, ec);
        if (ec || peerClosed) {
            close();
            return;
        }
        auto self = shared_from_this();
        drainTimer.expires_after(std::chrono::milliseconds(loop().limits.drainMs));
        drainTimer.async_wait([self](const beast::error_code& ec) {
            if (!ec)
                self->close();
        });
    }

    void finishCacheFile()
    {
        if (cacheFile) {
            cacheFile->close();
            cacheFile.reset();
        }
        cacheComplete = true;
        fn_data->parseAnd2Queue_CacheFile(this);
        state = State::AwaitingReply;
        // The body was taken raw from this connection; nothing more is parsed on it.
        noFurtherRequests = true;
    }

    bool writeCachePiece(const char* data, std::size_t size)
    {
        received += size;
        if (cacheFile && cacheFile->write(data, qint64(size)) != qint64(size)) {
            qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "cache file write failed"
                                         << cacheFile->fileName() << cacheFile->errorString();
            // A partial body would pass for a whole one: leave no file at all.
            cacheFile->close();
            cacheFile->remove();
            cacheFile.reset();
        }
        return true;
    }

    void close()
    {
        if (state == State::Closed)
            return;
        state = State::Closed;
        recharge();
        HttpReactor_MG::fn(this, HttpReactor_MG::MgEvent::Close, nullptr);
        if (cacheFile) {
            // The client left before its body was complete.
            cacheFile->close();
            cacheFile->remove();
            cacheFile.reset();
        }
        beast::error_code ec;
        drainTimer.cancel();
        socket.close(ec);
    }

    HttpReactor_MG* fn_data;
    const quint64 id;
    quint64 request = 0;  // number of the request the connection answers now
    tcp::socket socket;
    // A read is nearly always pending (pipelined requests and the peer's close
    // are seen while a reply is outstanding), and parsing or dropping bytes
    // moves the buffer's positions: so reads land apart and are copied in.
    std::unique_ptr<char[]> landing{new char[kReadSize]};
    bool readPending = false;
    beast::flat_buffer buffer;
    HttpRequestParser_MG parser;
    QString uri;  // the path of the request in progress, as text
    HttpReactor_MG::UrlAdmission admission = HttpReactor_MG::UrlAdmission::OneAtATime;  // its route's
    QString ip;
    State state = State::ReadingHead;
    bool peerClosed = false;
    bool noFurtherRequests = false;
    // process() runs; a reply that left meanwhile waits for it in replyDone.
    bool processing = false;
    bool replyDone = false;
    // Deadlines: when the current wait began (steady ms), and whether a byte
    // of the next request has come (a head, not an idle connection).
    qint64 since = steadyMs();
    bool headBegun = false;
    // When a byte last came in or went out (steady ms): at the caps, the
    // connections longest without one give way first.
    qint64 lastByte = since;
    // The receive budget: the body length the head announced, and all this
    // connection takes of the budget now.
    qint64 reserved = 0;
    qint64 charge = 0;

    // Cache-file side data.
    QByteArray cacheDescription;
    quint64 expected = 0;
    quint64 received = 0;
    std::unique_ptr<QFile> cacheFile;
    bool cacheComplete = false;

    struct Write
    {
        QByteArray bytes;
        std::size_t sent;
        Send kind;
    };
    std::deque<Write> writes;
    bool writing = false;
    asio::steady_timer drainTimer;
};

// ---- the reactor's loop side ---------------------------------------------------------

HttpReactor_MG::HttpReactor_MG(QObject* parent)
    : QThread(parent)
    , _loop(std::make_unique<HttpLoop_MG>())
    , pool_work(QSharedPointer<QThreadPool>::create())
{
    qRegisterMetaType<CTask_FormData_Mongoose>("CTask_FormData_Mongoose");
    pool_work->setMaxThreadCount(kWorkers);
}

HttpReactor_MG::~HttpReactor_MG()
{
    stopEngine();
    pool_work->waitForDone();
}

void HttpReactor_MG::stopPolling()
{
    QMutexLocker lock(&_loop->outboxMutex);
    if (_loop->io)
        _loop->io->stop();
}

namespace {

QString listenHost(const QHostAddress& address)
{
    if (address.isNull() || address == QHostAddress(QHostAddress::Any) ||
        address == QHostAddress(QHostAddress::AnyIPv4))
        return QStringLiteral("0.0.0.0");
    if (address == QHostAddress(QHostAddress::AnyIPv6))
        return QStringLiteral("::");
    return address.toString();
}

void startAccept(HttpReactor_MG* reactor, HttpLoop_MG* loop,
                 const std::function<void(tcp::socket)>& accepted)
{
    loop->acceptor->async_accept([reactor, loop, accepted](const beast::error_code& ec,
                                                           tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !loop->acceptor || !loop->acceptor->is_open())
            return;
        if (ec) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "accept failed:"
                                         << QString::fromStdString(ec.message());
            loop->acceptRetry->expires_after(kAcceptRetry);
            loop->acceptRetry->async_wait([reactor, loop, accepted](const beast::error_code& e) {
                if (!e)
                    startAccept(reactor, loop, accepted);
            });
            return;
        }
        accepted(std::move(socket));
        startAccept(reactor, loop, accepted);
    });
}

}  // namespace

void HttpReactor_MG::run()
{
    {
        QMutexLocker lock(&_loop->outboxMutex);
        _loop->io = std::make_unique<asio::io_context>(1);
        _loop->outbox.clear();
        _loop->wakePosted = false;
    }
    _loop->limits = get_connection_limits();
    _loop->lastLimitLog = 0;
    _loop->held = 0;
    _loop->perAddress.clear();
    if (!_loop->discard)
        _loop->discard.reset(new char[kReadSize]);
    _loop->stationAddresses = QNetworkInterface::allAddresses();
    _workerWakePosted = false;
    asio::io_context& io = *_loop->io;
    tlPollReactor = this;

    const QString url = QStringLiteral("http://%1:%2").arg(listenHost(address)).arg(port);
    beast::error_code ec;
    const auto host = asio::ip::make_address(listenHost(address).toStdString(), ec);
    if (!ec) {
        _loop->acceptor = std::make_unique<tcp::acceptor>(io);
        const tcp::endpoint endpoint(host, port);
        _loop->acceptor->open(endpoint.protocol(), ec);
        if (!ec)
            _loop->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            _loop->acceptor->bind(endpoint, ec);
        if (!ec)
            _loop->acceptor->listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        qCWarning(lcNetCoreMongoose).noquote()
            << "[NT_MONGOOSE]" << "Cannot listen on %s. Use http://ADDR:PORT or :PORT" << url
            << QString::fromStdString(ec.message());
        _loop->acceptor.reset();
        _listening = false;
    } else {
        _listening = true;
        _loop->acceptRetry = std::make_unique<asio::steady_timer>(io);
        HttpLoop_MG* loop = _loop.get();
        startAccept(this, loop, [this, loop](tcp::socket socket) {
            const quint64 id = loop->nextId++;
            auto c = std::make_shared<HttpConnection_MG>(this, std::move(socket), id);
            if (loop->perAddress.value(c->ip) >= loop->limits.maxPerAddress && !makeRoomFor(c->ip)) {
                // Every place of this address holds a request in progress.
                countLimitClosure(_closedPerAddress);
                c->close();
                return;
            }
            if (int(loop->connections.size()) >= loop->limits.maxConnections && !makeRoom()) {
                // Every place holds a request being handled: the newcomer waits for none.
                countLimitClosure(_closedOverCap);
                c->close();
                return;
            }
            loop->connections.emplace(id, c);
            ++loop->perAddress[c->ip];
            ++_connectionCount;
            fn(c.get(), MgEvent::Accept, nullptr);
            c->start();
        });
        // Deadlines are looked at a few times within the shortest of them.
        const HttpLimits_MG& l = loop->limits;
        const int shortest = std::min({l.headMs, l.bodyMs, l.idleMs, l.writeMs});
        const auto period = std::chrono::milliseconds(std::clamp(shortest / 4, 10, kPollSliceMs));
        loop->sweep = std::make_unique<asio::steady_timer>(io);
        loop->armSweep = [this, loop, period] {
            loop->sweep->expires_after(period);
            loop->sweep->async_wait([this, loop](const beast::error_code& e) {
                if (e)
                    return;
                sweepConnections();
                loop->armSweep();
            });
        };
        loop->armSweep();
    }
    stamp_mg = curtime_qint64_2_int();
    _listenAttempted.release();

    auto work = asio::make_work_guard(io);
    while (running_mg) {
        io.run_for(std::chrono::milliseconds(kPollSliceMs));
        stamp_mg = curtime_qint64_2_int();
        if (io.stopped())
            io.restart();
    }

    // Free the manager: every connection closes, pending replies are dropped.
    if (_loop->acceptor)
        _loop->acceptor->close(ec);
    if (_loop->acceptRetry)
        _loop->acceptRetry->cancel();
    if (_loop->sweep)
        _loop->sweep->cancel();
    {
        const auto open = _loop->connections;  // close() takes each out of the map
        for (const auto& entry : open)
            entry.second->close();
    }
    work.reset();
    io.restart();
    io.poll();
    _loop->connections.clear();
    _loop->perAddress.clear();
    _loop->held = 0;
    _connectionCount = 0;
    _loop->sweep.reset();
    _loop->armSweep = nullptr;
    _loop->acceptRetry.reset();
    _loop->acceptor.reset();
    std::unique_ptr<asio::io_context> finished;
    {
        QMutexLocker lock(&_loop->outboxMutex);
        finished = std::move(_loop->io);
        _loop->outbox.clear();
        _loop->wakePosted = false;
    }
    finished.reset();
    tlPollReactor = nullptr;
    _listening = false;
}

// ---- deadlines and the connection cap ---------------------------------------------------

void HttpReactor_MG::set_connection_limits(const HttpLimits_MG& limits)
{
    QMutexLocker lock(&_limitsMutex);
    _limits = limits;
}

HttpLimits_MG HttpReactor_MG::get_connection_limits() const
{
    QMutexLocker lock(&_limitsMutex);
    return _limits;
}

HttpLimitCounts_MG HttpReactor_MG::limitClosures() const
{
    HttpLimitCounts_MG counts;
    counts.head = _closedHead;
    counts.body = _closedBody;
    counts.idle = _closedIdle;
    counts.write = _closedWrite;
    counts.overCap = _closedOverCap;
    counts.perAddress = _closedPerAddress;
    return counts;
}

int HttpReactor_MG::connectionCount() const
{
    return _connectionCount;
}

qint64 HttpReactor_MG::receivedBytesHeld()
{
    auto held = std::make_shared<std::promise<qint64>>();
    std::future<qint64> answer = held->get_future();
    {
        QMutexLocker lock(&_loop->outboxMutex);
        if (!_loop->io)
            return 0;
        HttpLoop_MG* loop = _loop.get();
        asio::post(*_loop->io, [loop, held] { held->set_value(loop->held); });
    }
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return -1;
    return answer.get();
}

void HttpReactor_MG::countLimitClosure(std::atomic<quint64>& counter)
{
    ++counter;
    logLimitClosures();
}

void HttpReactor_MG::logLimitClosures()
{
    const HttpLimitCounts_MG n = limitClosures();
    const quint64 total = n.head + n.body + n.idle + n.write + n.overCap + n.perAddress;
    const qint64 now = steadyMs();
    if (total == _loop->loggedClosures ||
        (_loop->lastLimitLog != 0 && now - _loop->lastLimitLog < kLimitLogMs))
        return;
    _loop->loggedClosures = total;
    _loop->lastLimitLog = now;
    qCInfo(lcNetCoreMongoose).noquote()
        << "[NT_MONGOOSE]" << QStringLiteral("connections closed by limits: head deadline %1, "
                                             "body deadline %2, idle %3, reply not taken %4, "
                                             "over the cap %5, over the cap of one address %6; "
                                             "open %7")
                                  .arg(n.head)
                                  .arg(n.body)
                                  .arg(n.idle)
                                  .arg(n.write)
                                  .arg(n.overCap)
                                  .arg(n.perAddress)
                                  .arg(_connectionCount.load());
}

void HttpReactor_MG::sweepConnections()
{
    using State = HttpConnection_MG::State;
    const HttpLimits_MG& limits = _loop->limits;
    const qint64 now = steadyMs();
    std::vector<std::pair<std::shared_ptr<HttpConnection_MG>, std::atomic<quint64>*>> overdue;
    for (const auto& entry : _loop->connections) {
        HttpConnection_MG* c = entry.second.get();
        const qint64 waited = now - c->since;
        std::atomic<quint64>* reason = nullptr;
        switch (c->state) {
        case State::ReadingHead:
            if (c->headBegun ? waited > limits.headMs : waited > limits.idleMs)
                reason = c->headBegun ? &_closedHead : &_closedIdle;
            break;
        case State::ReadingBody:
        case State::StreamingFile:
            if (waited > limits.bodyMs)
                reason = &_closedBody;
            break;
        case State::Replying:
        case State::Closing:
            if (waited > limits.writeMs)
                reason = &_closedWrite;
            break;
        case State::AwaitingReply:  // the handler's answer is awaited as long as it takes
        case State::Draining:       // ends by its own timer
        case State::Closed:
            break;
        }
        if (reason)
            overdue.emplace_back(entry.second, reason);
    }
    for (auto& entry : overdue) {
        ++*entry.second;  // counted before the peer can see the close
        entry.first->close();
    }
    // Also writes a count that an earlier closure held back for the interval.
    logLimitClosures();
}

namespace {

// At a cap, who gives way: a connection whose answer has left (draining)
// first, then the one longest without a byte in or out. A connection whose
// request is being handled keeps its place.
bool givesWayBefore(const HttpConnection_MG& a, const HttpConnection_MG& b)
{
    using State = HttpConnection_MG::State;
    const bool aDone = a.state == State::Draining;
    const bool bDone = b.state == State::Draining;
    if (aDone != bDone)
        return aDone;
    return a.lastByte < b.lastByte;
}

bool mayGiveWay(const HttpConnection_MG& c)
{
    using State = HttpConnection_MG::State;
    return c.state != State::AwaitingReply && c.state != State::Closed;
}

}  // namespace

bool HttpReactor_MG::makeRoom()
{
    std::shared_ptr<HttpConnection_MG> victim;
    for (const auto& entry : _loop->connections) {
        const auto& c = entry.second;
        if (mayGiveWay(*c) && (!victim || givesWayBefore(*c, *victim)))
            victim = c;
    }
    if (!victim)
        return false;
    countLimitClosure(_closedOverCap);
    victim->close();
    return true;
}

bool HttpReactor_MG::makeRoomFor(const QString& ip)
{
    // Of that address: a draining connection, else its longest idle one.
    using State = HttpConnection_MG::State;
    std::shared_ptr<HttpConnection_MG> victim;
    for (const auto& entry : _loop->connections) {
        const auto& c = entry.second;
        if (c->ip != ip)
            continue;
        const bool idle = c->state == State::ReadingHead && !c->headBegun;
        if ((idle || c->state == State::Draining) && (!victim || givesWayBefore(*c, *victim)))
            victim = c;
    }
    if (!victim)
        return false;
    countLimitClosure(_closedPerAddress);
    victim->close();
    return true;
}

void HttpReactor_MG::fn(HttpConnection_MG* c, MgEvent ev, void* ev_data)
{
    if (!c || !c->fn_data)
        return;
    HttpReactor_MG* reactor = c->fn_data;
    using State = HttpConnection_MG::State;

    switch (ev) {
    case MgEvent::Accept:
        break;
    case MgEvent::HttpHdrs: {
        const HttpMessage_MG& message = *static_cast<const HttpMessage_MG*>(ev_data);
        // The request's path as text, once for all that follows.
        c->uri = QString::fromUtf8(message.uri);
        c->since = steadyMs();
        if (!reactor->admitHead(c, message))
            return;
        if (reactor->map_urlfunc_cachefile.contains(c->uri)) {
            reactor->startCacheFile(c, message);
            c->state = State::StreamingFile;
        } else {
            // Its room is taken from the head on, so the body never waits for it.
            c->reserved = message.hasContentLength ? qint64(message.contentLength) : 0;
            c->parser.readBodyToMemory(quint64(kMaxRecvSize) - 1,
                                       [c](std::size_t had, std::size_t next) {
                                           return c->mayGrowBody(had, next);
                                       });
            c->state = State::ReadingBody;
            c->recharge();
        }
        if (c->parser.bodyFollows() &&
            message.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            c->send(kContinue, HttpConnection_MG::Send::Interim);
        break;
    }
    case MgEvent::HttpMsg: {
        const HttpMessage_MG& message = *static_cast<const HttpMessage_MG*>(ev_data);
        qCInfo(lcNetCoreMongoose).noquote()
            << "[MG_RECV]:" << "*********************************" << QString::fromUtf8(message.uri)
            << "body length:" << message.body.size();
        c->state = State::AwaitingReply;
        switch (reactor->preprocessRecvDatas(c, c->id, c->uri, c->admission)) {
        case Admit::Queue:
            reactor->parseAnd2Queue(c, message);
            break;
        case Admit::Wait:  // the parser keeps the message until the reply is written
        case Admit::Refused:
            break;
        }
        break;
    }
    case MgEvent::Read:
        c->process();
        break;
    case MgEvent::Wakeup: {
        auto* entry = static_cast<HttpLoop_MG::Outgoing*>(ev_data);
        reactor->deliverReply(c, entry->request, entry->reply);
        break;
    }
    case MgEvent::Close:
        // Replies still in the outbox find no connection and are dropped.
        if (reactor->_loop->connections.erase(c->id) > 0) {
            --reactor->_connectionCount;
            auto it = reactor->_loop->perAddress.find(c->ip);
            if (it != reactor->_loop->perAddress.end() && --it.value() <= 0)
                reactor->_loop->perAddress.erase(it);
        }
        break;
    }
}

bool HttpReactor_MG::admitHead(HttpConnection_MG* c, const HttpMessage_MG& message)
{
    // The token first, so a stranger learns nothing of the routes, and every
    // refusal here comes before "100 Continue" or a byte of the body.
    if (_auth != Auth::None &&
        (_auth == Auth::RefuseAll ||
         !bearerMatches(message.header(QByteArrayLiteral("Authorization")), _bearerToken))) {
        callback_immediately_xxx(c, 401, QByteArrayLiteral("A valid bearer token is required."),
                                 QByteArrayLiteral("WWW-Authenticate: Bearer\r\n"));
        return false;
    }
    const UrlAdmission kind = map_urladmission.isEmpty()
                                  ? UrlAdmission::OneAtATime
                                  : map_urladmission.value(c->uri, UrlAdmission::OneAtATime);
    c->admission = kind;
    const BodyForm form = bodyForm(contentTypeOf(message));
    if (kind == UrlAdmission::Changing) {
        // Without a token, a page that had its own name point at the station
        // would pass for the station's own: such a request names another host.
        if (_auth == Auth::None) {
            beast::error_code ec;
            const auto local = c->socket.local_endpoint(ec);
            const QHostAddress localAddress(QString::fromStdString(local.address().to_string()));
            if (!addressedToStation(message.header(QByteArrayLiteral("Host")),
                                    message.header(QByteArrayLiteral("Origin")), localAddress,
                                    _loop->stationAddresses, _hostNames)) {
                callback_immediately_xxx(c, 403, QByteArrayLiteral("The request is addressed to another host."));
                return false;
            }
        }
        // A web page may send a plain GET or a form to any address, but no
        // JSON POST without a preflight, which is never granted here.
        if (message.method != "POST") {
            callback_immediately_xxx(c, 405, QByteArrayLiteral("Use POST."), QByteArrayLiteral("Allow: POST\r\n"));
            return false;
        }
        if (form != BodyForm::Json) {
            callback_immediately_xxx(c, 415, QByteArrayLiteral("Use Content-Type: application/json."));
            return false;
        }
    } else if (form == BodyForm::JsonNotUtf8) {
        callback_immediately_xxx(c, 415, QByteArrayLiteral("Use Content-Type: application/json."));
        return false;
    }
    if (map_urlfunc_cachefile.contains(c->uri))
        return true;  // streamed to a file: neither the size limit nor the memory budget
    if (message.hasContentLength && message.contentLength >= quint64(kMaxRecvSize)) {
        const QString text = QStringLiteral("Payload Too Large, MG_MAX_RECV_SIZE is %1\n").arg(kMaxRecvSize);
        c->send(immediateReply(413, QByteArray(), text.toUtf8()), HttpConnection_MG::Send::Close);
        return false;
    }
    if (message.hasContentLength && c->parser.bodyFollows() &&
        qint64(message.contentLength) > _loop->limits.receiveBudget - _loop->held) {
        // Bodies being received take the room set aside for all: come back later.
        callback_immediately_xxx(c, 503, QByteArrayLiteral("Too many request bodies are being received; retry later."),
                                 QByteArrayLiteral("Retry-After: 5\r\n"));
        return false;
    }
    return true;
}

void HttpReactor_MG::parseAnd2Queue(HttpConnection_MG* c, const HttpMessage_MG& message)
{
    auto record = QSharedPointer<CTask_FormData_Mongoose>::create();
    ++c->request;
    record->connection = {c->id, c->request};
    record->ip = c->ip;
    record->tfmdata.uri = c->uri;
    if (!map_urldispatch.isEmpty() &&
        map_urldispatch.value(c->uri) == UrlDispatch::PollThread) {
        // Answered in this pass of the loop: no worker to wake, no wake-up back.
        fillRecordBesideUri(*record, message);
        runHandler(*record);
        return;
    }
    // A copy of the message shares its bytes; a worker fills the record.
    enqueue(record, std::make_shared<const HttpMessage_MG>(message));
}

void HttpReactor_MG::scheduleWorkerWake()
{
    if (_workerWakePosted || !_loop->io)
        return;
    _workerWakePosted = true;
    asio::post(*_loop->io, [this] {
        _workerWakePosted = false;
        QMutexLocker lock(&mutex_queue);
        if (_Queue_RecvDatas.size() > 1)
            cond_work.wakeAll();
        else if (!_Queue_RecvDatas.isEmpty())
            cond_work.wakeOne();
    });
}

void HttpReactor_MG::admitWaiting()
{
    for (;;) {
        quint64 id = 0;
        {
            QMutexLocker lock(&mutex_queue);
            if (_waitingConnections.isEmpty() || _Queue_RecvDatas.size() > limit_max_recvdatas)
                return;
            id = _waitingConnections.takeFirst();
        }
        const auto it = _loop->connections.find(id);
        if (it == _loop->connections.end())
            continue;  // its client left
        HttpConnection_MG* c = it->second.get();
        if (c->state == HttpConnection_MG::State::AwaitingReply)
            parseAnd2Queue(c, c->parser.message());
    }
}

void HttpReactor_MG::wakeWaiting()
{
    QMutexLocker lock(&_loop->outboxMutex);
    if (_loop->io)
        asio::post(*_loop->io, [this] { admitWaiting(); });
}

void HttpReactor_MG::startCacheFile(HttpConnection_MG* c, const HttpMessage_MG& message)
{
    pruneCacheFolder();
    const QString folder = get_cachefile_path();
    const QString file = folder.isEmpty()
                             ? QString()
                             : folder + QStringLiteral("/mongoose_cachefile_") + new_uuid(1);
    c->cacheDescription = cacheDescription(message, file);
    c->expected = message.contentLength;
    c->received = 0;
    c->cacheComplete = false;
    c->cacheFile.reset();
    if (!file.isEmpty()) {
        QFile::remove(file);
        auto out = std::make_unique<QFile>(file);
        if (out->open(QIODevice::WriteOnly | QIODevice::Truncate))
            c->cacheFile = std::move(out);
        else
            qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "cannot open cache file" << file
                                         << out->errorString();
    }
    c->parser.streamBody([c](const char* data, std::size_t size) {
        return c->writeCachePiece(data, size);
    });
}

void HttpReactor_MG::parseAnd2Queue_CacheFile(HttpConnection_MG* c)
{
    auto record = QSharedPointer<CTask_FormData_Mongoose>::create();
    ++c->request;
    record->connection = {c->id, c->request};
    record->ip = c->ip;
    if (!fillRecordFromDescription(*record, c->cacheDescription))
        qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "cache description unreadable";
    enqueue(record);
}

// ---- replies ----------------------------------------------------------------------------

void HttpReactor_MG::callback_immediately_503(HttpConnection_MG* c, const char* text)
{
    c->send(immediateReply(503, kHtmlUtf8, QByteArray(text)), HttpConnection_MG::Send::Close);
}

void HttpReactor_MG::callback_immediately_404(HttpConnection_MG* c)
{
    c->send(immediateReply(404, QByteArrayLiteral("Content-Type: text/html\r\n"), kPage404),
            HttpConnection_MG::Send::Close);
}

void HttpReactor_MG::callback_immediately_400(HttpConnection_MG* c, const char* text)
{
    c->send(immediateReply(400, kHtmlUtf8, QByteArray(text)), HttpConnection_MG::Send::Close);
}

void HttpReactor_MG::callback_immediately_xxx(HttpConnection_MG* c, int status,
                                              const QByteArray& text, const QByteArray& headerLines)
{
    c->send(immediateReply(status, headerLines + kHtmlUtf8, text), HttpConnection_MG::Send::Close);
}

void HttpReactor_MG::handOver(const HttpConnRef_MG& ref, HttpReply_MG reply)
{
    if (tlPollReactor == this) {
        // A handler on the poll thread: the reply is there already.
        const auto it = _loop->connections.find(ref.id);
        if (it == _loop->connections.end())
            return;  // a reply for a connection that no longer exists
        const std::shared_ptr<HttpConnection_MG> c = it->second;
        HttpLoop_MG::Outgoing entry{ref.id, ref.request, std::move(reply)};
        fn(c.get(), MgEvent::Wakeup, &entry);
        return;
    }
    QMutexLocker lock(&_loop->outboxMutex);
    if (!_loop->io)
        return;  // the engine stopped: the connection is gone
    _loop->outbox.push_back({ref.id, ref.request, std::move(reply)});
    if (_loop->wakePosted)
        return;
    _loop->wakePosted = true;
    asio::post(*_loop->io, [this] { deliverOutbox(); });
}

void HttpReactor_MG::deliverOutbox()
{
    std::vector<HttpLoop_MG::Outgoing> entries;
    {
        QMutexLocker lock(&_loop->outboxMutex);
        entries.swap(_loop->outbox);
        _loop->wakePosted = false;
    }
    for (HttpLoop_MG::Outgoing& entry : entries) {
        const auto it = _loop->connections.find(entry.connection);
        if (it == _loop->connections.end())
            continue;  // a reply for a connection that no longer exists
        fn(it->second.get(), MgEvent::Wakeup, &entry);
    }
}

void HttpReactor_MG::deliverReply(HttpConnection_MG* c, quint64 request, HttpReply_MG& reply)
{
    if (c->state != HttpConnection_MG::State::AwaitingReply || request != c->request) {
        qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "connection" << c->id
                                     << "dropped a reply: its request is no longer waiting";
        return;
    }
    c->send(std::move(reply.bytes),
            reply.closeAfterSend ? HttpConnection_MG::Send::Close : HttpConnection_MG::Send::Complete);
}
