// The poll loop of HttpReactor_MG on Boost.Asio, its connections and the
// request parser on Boost.Beast. The only translation unit that includes Beast.
// The rules it admits requests and holds memory by are in httpreactor_mg_budget.cpp.
#include "httpreactor_mg.h"

#include <algorithm>
#include <atomic>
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

#include "httplock_mg.h"
#include "httpreactor_mg_budget.h"
#include "httprecvlog_mg.h"
#include "httpcontenttype.h"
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
const QByteArray kRetryLater = QByteArrayLiteral("Retry-After: 5\r\n");

// The 413 of a body beyond the largest held in memory.
QByteArray tooLargeText()
{
    return QStringLiteral("Payload Too Large, MG_MAX_RECV_SIZE is %1\n").arg(HttpReactor_MG::kMaxRecvSize).toUtf8();
}

std::string_view stdView(beast::string_view text)
{
    return std::string_view(text.data(), text.size());
}

// A body read into memory: an announced body takes its length at its first
// byte (its room was set aside at the head; pages are touched only as bytes
// come), one without a length grows with what comes, never beyond its limit.
// Each growth is asked of the gate first; the bytes end up in the message
// with no copy.
struct MemoryBody
{
    struct value_type
    {
        QByteArray bytes;
        HttpRequestParser_MG::GrowGate grow;
        std::uint64_t limit = 0;  // the parser's body limit; 0: none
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
                std::size_t next =
                    _announced >= need ? std::size_t(_announced) : std::max(need, 2 * capacity);
                // The parser refuses a body beyond its limit before its bytes
                // come: room beyond it would only be taken from the budgets.
                if (_body.limit != 0 && next > _body.limit && need <= _body.limit)
                    next = std::size_t(_body.limit);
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

namespace {

std::string_view viewOf(const QByteArray& bytes)
{
    // A null array is an absent text, an empty one a present empty text.
    return bytes.isNull() ? std::string_view() : std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

QByteArray bytesOf(std::string_view text)
{
    return text.data() ? QByteArray(text.data(), int(text.size())) : QByteArray();
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Memory for one request's head: the parser's fields and target are laid
// end to end in it and nothing is given back one by one; the whole is
// emptied for the next request. Most heads fit the first block.
class HeadArena
{
public:
    HeadArena() = default;
    HeadArena(const HeadArena&) = delete;
    HeadArena& operator=(const HeadArena&) = delete;

    void* allocate(std::size_t size, std::size_t align)
    {
        std::size_t at = alignedFrom(_used, align);
        while (at + size > _size) {
            // The next block kept from earlier heads, or a new one.
            if (_next == _blocks.size()) {
                const std::size_t blockSize = std::max(size + align, kBlock);
                _blocks.push_back({std::unique_ptr<char[]>(new char[blockSize]), blockSize});
                _extra += blockSize;
            }
            Block& block = _blocks[_next++];
            _data = block.data.get();
            _size = block.size;
            _used = 0;
            at = alignedFrom(0, align);
        }
        _used = at + size;
        return _data + at;
    }

    void clear()
    {
        // Blocks beyond the first stay for the next heads, unless a huge
        // head took many.
        if (_extra > kKeptExtra) {
            _blocks.clear();
            _extra = 0;
        }
        _data = _first;
        _size = sizeof _first;
        _used = 0;
        _next = 0;
    }

private:
    static constexpr std::size_t kBlock = 16384;
    static constexpr std::size_t kKeptExtra = 4 * kBlock;

    struct Block
    {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };

    // The offset at or after `from` where the current block is aligned so.
    std::size_t alignedFrom(std::size_t from, std::size_t align) const
    {
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(_data);
        const std::uintptr_t aligned = (base + from + align - 1) & ~(std::uintptr_t(align) - 1);
        return std::size_t(aligned - base);
    }

    alignas(std::max_align_t) char _first[4096];
    char* _data = _first;
    std::size_t _size = sizeof _first;
    std::size_t _used = 0;
    std::vector<Block> _blocks;
    std::size_t _next = 0;
    std::size_t _extra = 0;
};

template <class T>
struct ArenaAllocator
{
    using value_type = T;

    explicit ArenaAllocator(HeadArena* arena) noexcept : arena(arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena)
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) noexcept {}

    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept
    {
        return arena == other.arena;
    }
    template <class U>
    bool operator!=(const ArenaAllocator<U>& other) const noexcept
    {
        return arena != other.arena;
    }

    HeadArena* arena;
};

using HeadAllocator = ArenaAllocator<char>;

// One request's memory: its arena, its head and body, and the memo of the
// connection's records. Shared with a request waiting for a worker.
struct RequestStore
{
    HttpParsed_MG parsed;
    HeadArena arena;
};

}  // namespace

std::string_view HttpHead_MG::header(std::string_view name) const
{
    for (int i = 0; i < fieldCount; ++i)
        if (equalsNoCase(fields[i].name, name))
            return fields[i].value;
    return std::string_view();
}

HttpHead_MG HttpHead_MG::of(const HttpMessage_MG& message)
{
    HttpHead_MG head;
    head.method = viewOf(message.method);
    head.uri = viewOf(message.uri);
    head.query = viewOf(message.query);
    for (const auto& h : message.headers) {
        if (head.fieldCount == HttpMessage_MG::kMaxHeaders)
            break;
        head.fields[head.fieldCount++] = {viewOf(h.first), viewOf(h.second)};
    }
    head.body = message.body;
    head.hasContentLength = message.hasContentLength;
    head.contentLength = message.contentLength;
    head.chunked = message.chunked;
    return head;
}

struct HttpRequestParser_MG::Impl
{
    enum class Phase { Head, AfterHead, Memory, Stream, Complete, Refused };

    Phase phase = Phase::Head;
    bool noBody = false;
    // The store comes first: the parsers below allocate from its arena.
    std::shared_ptr<RequestStore> store = std::make_shared<RequestStore>();
    std::optional<http::request_parser<http::empty_body, HeadAllocator>> head;
    std::optional<http::request_parser<MemoryBody, HeadAllocator>> memory;
    std::optional<http::request_parser<http::buffer_body, HeadAllocator>> stream;
    std::function<bool(const char*, std::size_t)> sink;
    std::unique_ptr<char[]> piece;
    // message(), made when first asked for.
    mutable std::optional<HttpMessage_MG> message;
    QString error;
    bool refused = false;  // the body's gate refused it room
    bool tooLarge = false;  // the body went beyond its limit

    HttpHead_MG& view() { return store->parsed.head; }

    void takeHead()
    {
        const auto& m = head->get();
        HttpHead_MG& h = view();
        h.method = stdView(m.method_string());
        const std::string_view target = stdView(m.target());
        const std::size_t q = target.find('?');
        h.uri = target.substr(0, q);
        // An absent query is a null view; "?" alone an empty one.
        h.query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
        h.fieldCount = 0;
        for (const auto& field : m) {
            if (h.fieldCount >= HttpMessage_MG::kMaxHeaders)
                break;
            h.fields[h.fieldCount++] = {stdView(field.name_string()), stdView(field.value())};
        }
        const auto length = head->content_length();
        h.hasContentLength = length.has_value();
        h.contentLength = length.value_or(0);
        h.chunked = head->chunked();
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
    // The parsers go before their memory is emptied or handed on.
    d->head.reset();
    d->memory.reset();
    d->stream.reset();
    d->sink = nullptr;
    d->message.reset();
    d->error.clear();
    d->refused = false;
    d->tooLarge = false;
    if (d->store.use_count() > 1) {
        // A request waiting for a worker still reads it: fresh memory.
        d->store = std::make_shared<RequestStore>();
    } else {
        // The count was read relaxed: the last reads of a worker that let
        // the memory go happen before it is written again here.
        std::atomic_thread_fence(std::memory_order_acquire);
        d->store->arena.clear();
        HttpHead_MG& h = d->view();
        h.method = h.uri = h.query = std::string_view();
        h.fieldCount = 0;
        h.body = QByteArray();
        h.hasContentLength = false;
        h.contentLength = 0;
        h.chunked = false;
    }
    d->head.emplace(std::piecewise_construct, std::make_tuple(),
                    std::make_tuple(HeadAllocator(&d->store->arena)));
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
    const HttpHead_MG& h = d->view();
    if (h.hasContentLength && h.contentLength > limit) {
        d->error = QStringLiteral("announced body of %1 bytes is beyond the limit of %2")
                       .arg(h.contentLength)
                       .arg(limit);
        d->tooLarge = true;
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
    d->memory->get().body().limit = limit;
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
    return reading + std::size_t(d->store->parsed.head.body.capacity());
}

bool HttpRequestParser_MG::bodyRefused() const
{
    return d->refused;
}

bool HttpRequestParser_MG::bodyTooLarge() const
{
    return d->tooLarge;
}

const HttpHead_MG& HttpRequestParser_MG::head() const
{
    return d->store->parsed.head;
}

std::shared_ptr<HttpParsed_MG> HttpRequestParser_MG::parsed() const
{
    return std::shared_ptr<HttpParsed_MG>(d->store, &d->store->parsed);
}

const HttpMessage_MG& HttpRequestParser_MG::message() const
{
    if (!d->message) {
        const HttpHead_MG& h = d->store->parsed.head;
        HttpMessage_MG& m = d->message.emplace();
        m.method = bytesOf(h.method);
        m.uri = bytesOf(h.uri);
        m.query = bytesOf(h.query);
        for (int i = 0; i < h.fieldCount; ++i)
            m.headers.append({bytesOf(h.fields[i].name), bytesOf(h.fields[i].value)});
        m.body = h.body;
        m.hasContentLength = h.hasContentLength;
        m.contentLength = h.contentLength;
        m.chunked = h.chunked;
    }
    return *d->message;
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
            // A chunked body past the limit; an announced one was refused at its head.
            if (ec == http::error::body_limit && !d->refused)
                d->tooLarge = true;
            if (ec)
                return d->fail(ec);
            if (!d->memory->is_done())
                return NeedMore;
        }
        d->view().body.swap(d->memory->get().body().bytes);
        d->memory.reset();
        d->message.reset();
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

// What the connections of one peer address take: places, their share of the
// receive budget (HttpConnection_MG::shared) and unsent reply bytes.
struct HttpPeer_MG
{
    int connections = 0;
    qint64 received = 0;
    qint64 replies = 0;
};

struct QStringHasher
{
    std::size_t operator()(const QString& text) const { return qHash(text); }
};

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
    // Poll thread: the batch being delivered (deliverOutbox).
    std::vector<Outgoing> delivering;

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
    // By peer address, while it has a connection; a connection keeps a
    // pointer to its own entry (the map's entries never move).
    std::unordered_map<QString, HttpPeer_MG, QStringHasher> peers;
    // What all connections take of the receive budget (HttpConnection_MG::charge).
    qint64 held = 0;
    // Unsent reply bytes of all connections (HttpConnection_MG::unsent).
    qint64 replyHeld = 0;
    // Addresses holding some of the receive budget, and some unsent reply bytes.
    int bodyHolders = 0;
    int replyHolders = 0;
    // Bytes that follow an answer which ends its connection land here, unread:
    // one buffer for every such connection.
    std::unique_ptr<char[]> discard;
    // The station's addresses when the loop started, for the Host check.
    QList<QHostAddress> stationAddresses;
    // Steady ms, taken once per read or batch of replies and used by
    // everything that handles it.
    qint64 now = 0;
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
        if (state == State::AwaitingReply || state == State::Replying) {
            // Read ahead of the answer: what it may take counts from now,
            // so reads in flight on many connections stay within the rule.
            aheadInFlight = aheadGrowth();
            recharge();
        }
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
        if (aheadInFlight != 0) {
            aheadInFlight = 0;
            recharge();
        }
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
        lastByte = loop().now = steadyMs();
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
        return httpbudget::readAheadFits(loop().limits, qint64(buffer.size()), aheadGrowth(), bodyHolding(false));
    }

    // What one more read takes at most: its bytes, or the room the receive
    // buffer grows by to hold them.
    qint64 aheadGrowth() const
    {
        const std::size_t size = buffer.size();
        const std::size_t capacity = buffer.capacity();
        if (capacity - size >= kReadSize)
            return qint64(kReadSize);
        return std::max(qint64(kReadSize), qint64(std::max(2 * size, size + kReadSize)) - qint64(capacity));
    }

    // Brings the connection's share of the receive budget up to date: the
    // receive buffer's capacity and the body's room (its announced length
    // from the head on, or what it takes when more); and what it counts
    // against its address's share: that body room and the bytes received
    // and not yet parsed. A read ahead in flight counts in both.
    void recharge()
    {
        const qint64 body = std::max(reserved, qint64(parser.bodyBytesHeld()));
        const bool closed = state == State::Closed;
        const qint64 now = closed ? 0 : qint64(buffer.capacity()) + body + aheadInFlight;
        loop().held += now - charge;
        charge = now;
        const qint64 mine = closed ? 0 : body + qint64(buffer.size()) + aheadInFlight;
        addToAddress(mine - shared);
        shared = mine;
    }

    // What the connection counts against its address's share of the receive
    // budget changed by `bytes`; the address may begin or end holding some.
    void addToAddress(qint64 bytes)
    {
        if (!peer || bytes == 0)
            return;
        const bool held = peer->received > 0;
        peer->received += bytes;
        if (held != (peer->received > 0))
            loop().bodyHolders += held ? -1 : 1;
    }

    // The receive budget as this connection's address finds it; `others`:
    // without what this connection holds itself.
    httpbudget::Holding bodyHolding(bool others) const
    {
        const HttpLoop_MG& l = loop();
        httpbudget::Holding holding;
        holding.all = l.held;
        holding.own = peer ? peer->received - (others ? shared : 0) : 0;
        holding.holders = l.bodyHolders;
        return holding;
    }

    // The body gate: room within what the head announced, else from the
    // budget and the address's share, judged as a body that announced its
    // new size at its head would be: against what the address's other
    // connections hold.
    bool mayGrowBody(std::size_t had, std::size_t next)
    {
        if (qint64(next) <= reserved)
            return true;
        const qint64 now = std::max(qint64(had), reserved);
        const qint64 more = qint64(next) - now;
        HttpLoop_MG& l = loop();
        httpbudget::Holding holding = bodyHolding(true);
        holding.all -= now;
        bodyRefusal = httpbudget::requestBodyFits(l.limits, holding, qint64(next));
        if (bodyRefusal != httpbudget::Fit::Fits)
            return false;
        l.held += more;
        charge += more;
        addToAddress(more);
        shared += more;
        return true;
    }

    // Unsent reply bytes: each write the socket did not take at once, to
    // its last byte out.
    void holdReply(qint64 bytes)
    {
        if (bytes == 0)
            return;
        unsent += bytes;
        loop().replyHeld += bytes;
        fn_data->_replyHeldShown.store(loop().replyHeld, std::memory_order_relaxed);
        if (peer) {
            const bool held = peer->replies > 0;
            peer->replies += bytes;
            if (held != (peer->replies > 0))
                loop().replyHolders += held ? -1 : 1;
            fn_data->showReplyHolder(ip, peer->replies);
        }
    }

    // Whether a reply of `bytes` may wait here to be taken in (httpbudget::replyFits).
    bool replyFits(qint64 bytes) const
    {
        const HttpLoop_MG& l = loop();
        httpbudget::Holding holding;
        holding.all = l.replyHeld;
        holding.own = peer ? peer->replies : unsent;
        holding.holders = l.replyHolders;
        return httpbudget::replyFits(l.limits, holding, bytes);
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
                    // The body outgrew the room it may take now: as for one
                    // whose announced length does not fit, come back later.
                    fn_data->callback_immediately_xxx(
                        this, 503,
                        bodyRefusal == httpbudget::Fit::OverAddressShare ? HttpReactor_MG::kBodyShareText
                                                                         : HttpReactor_MG::kBodiesBusyText,
                        kRetryLater);
                    return;
                }
                if (parser.bodyTooLarge()) {
                    // A body without a length that went past the limit: as for an announced one.
                    send(HttpReactor_MG::immediateReply(413, QByteArray(), tooLargeText()), Send::Close);
                    return;
                }
                qCInfo(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "connection" << id
                                          << "request unreadable:" << parser.errorText();
                close();
                return;
            case HttpRequestParser_MG::HeadDone:
                HttpReactor_MG::fn(this, HttpReactor_MG::MgEvent::HttpHdrs,
                                   const_cast<HttpHead_MG*>(&parser.head()));
                break;
            case HttpRequestParser_MG::Done:
                if (state == State::StreamingFile) {
                    finishCacheFile();
                } else {
                    HttpReactor_MG::fn(this, HttpReactor_MG::MgEvent::HttpMsg,
                                       const_cast<HttpHead_MG*>(&parser.head()));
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
            since = loop().now;
        } else if (kind == Send::Close) {
            state = State::Closing;
            since = loop().now;
            buffer.consume(buffer.size());
            buffer.shrink_to_fit();
            reserved = 0;  // nothing more is read for this request
            aheadInFlight = 0;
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
            lastByte = loop().now;
        }
        if (front.sent == size) {
            onSent();
            return;
        }
        writing = true;
        // Counted from here: what the peer leaves untaken is held for it.
        if (!front.held) {
            front.held = true;
            holdReply(front.bytes.size());
        }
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
        lastByte = loop().now = steadyMs();
        onSent();
    }

    // The first queued write has left whole.
    void onSent()
    {
        const Send kind = writes.front().kind;
        if (writes.front().held)
            holdReply(-qint64(writes.front().bytes.size()));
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
        since = loop().now;
        headBegun = buffer.size() > 0;
        parser.reset();
        reserved = 0;
        mark = 0;
        // A read in flight is an ordinary one from here.
        aheadInFlight = 0;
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
        // A handler has the request: what it does from here is for nobody.
        if (state == State::AwaitingReply && handed)
            fn_data->markAbandoned(id);
        handed = false;
        state = State::Closed;
        recharge();
        holdReply(-unsent);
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
    const HttpReactor_MG::Route* route = nullptr;  // its route; null for an unknown path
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
    // The receive budget: the body length the head announced, all this
    // connection takes of the budget now, and what of it counts against its
    // address's share.
    qint64 reserved = 0;
    qint64 charge = 0;
    qint64 shared = 0;
    // What a read ahead in flight may take (aheadGrowth), counted in both.
    qint64 aheadInFlight = 0;
    // Its address's entry (HttpLoop_MG::peers), from its admission to its close.
    HttpPeer_MG* peer = nullptr;
    // Bytes of `writes` not yet sent whole.
    qint64 unsent = 0;
    // The request in progress went to the queue or a handler and is not
    // answered yet (a read waiting for room in the queue is not handed).
    bool handed = false;
    // The working mark its admission made, 0 for none (HttpConnRef_MG::mark).
    quint64 mark = 0;
    // Why the body's gate last refused it room.
    httpbudget::Fit bodyRefusal = httpbudget::Fit::Fits;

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
        bool held = false;  // counted in `unsent`: it waits for the peer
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
        // Sockets, timers and the acceptor are used on this thread only: their
        // operations take no lock. Other threads only post to it.
        _loop->io = std::make_unique<asio::io_context>(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO);
        _loop->outbox.clear();
        _loop->wakePosted = false;
        // Replies handed over from here on are counted by this loop.
        _replyInFlight = 0;
    }
    _loop->limits = get_connection_limits();
    _loop->lastLimitLog = 0;
    _loop->held = 0;
    _loop->replyHeld = 0;
    _loop->bodyHolders = 0;
    _loop->replyHolders = 0;
    _replyHeldShown = 0;
    {
        QMutexLocker lock(&_replyHoldersMutex);
        _replyHolders.clear();
        _replyLimitsShown = _loop->limits;
    }
    _loop->peers.clear();
    if (!_loop->discard)
        _loop->discard.reset(new char[kReadSize]);
    _loop->stationAddresses = QNetworkInterface::allAddresses();
    _loop->now = steadyMs();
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
            const auto peer = loop->peers.find(c->ip);
            if (peer != loop->peers.end() && peer->second.connections >= loop->limits.maxPerAddress &&
                !makeRoomFor(c->ip)) {
                // Every place of this address holds a request in progress.
                countLimitClosure(_closedPerAddress);
                c->close();
                return;
            }
            if (int(loop->connections.size()) >= loop->limits.maxConnections && !makeRoom(c->ip)) {
                // Every place holds a request being handled: the newcomer waits for none.
                countLimitClosure(_closedOverCap);
                c->close();
                return;
            }
            loop->connections.emplace(id, c);
            c->peer = &loop->peers[c->ip];
            ++c->peer->connections;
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
    _loop->peers.clear();
    _loop->held = 0;
    _loop->replyHeld = 0;
    _loop->bodyHolders = 0;
    _loop->replyHolders = 0;
    _replyHeldShown = 0;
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
        _replyInFlight = 0;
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
    counts.replies = _closedReplies;
    return counts;
}

int HttpReactor_MG::connectionCount() const
{
    return _connectionCount;
}

namespace {

// A figure of the loop, read on the poll thread; 0 when no loop runs, -1
// when it does not answer within a second.
qint64 askLoop(HttpLoop_MG* loop, qint64 HttpLoop_MG::*figure)
{
    auto held = std::make_shared<std::promise<qint64>>();
    std::future<qint64> answer = held->get_future();
    {
        QMutexLocker lock(&loop->outboxMutex);
        if (!loop->io)
            return 0;
        asio::post(*loop->io, [loop, held, figure] { held->set_value(loop->*figure); });
    }
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return -1;
    return answer.get();
}

}  // namespace

qint64 HttpReactor_MG::receivedBytesHeld()
{
    return askLoop(_loop.get(), &HttpLoop_MG::held);
}

qint64 HttpReactor_MG::replyBytesHeld()
{
    return askLoop(_loop.get(), &HttpLoop_MG::replyHeld);
}

void HttpReactor_MG::showReplyHolder(const QString& ip, qint64 bytes)
{
    QMutexLocker lock(&_replyHoldersMutex);
    if (bytes > 0)
        _replyHolders.insert(ip, bytes);
    else
        _replyHolders.remove(ip);
}

bool HttpReactor_MG::replyRoom(const QString& ip, qint64 bytes)
{
    // The poll thread's rule (HttpConnection_MG::replyFits) on its mirrors,
    // the replies on their way to it counted too.
    httpbudget::Holding holding;
    holding.all = _replyHeldShown.load(std::memory_order_relaxed) + _replyInFlight.load(std::memory_order_relaxed);
    HttpLimits_MG limits;
    {
        QMutexLocker lock(&_replyHoldersMutex);
        limits = _replyLimitsShown;
        holding.own = _replyHolders.value(ip, 0);
        holding.holders = _replyHolders.size();
    }
    return httpbudget::replyFits(limits, holding, bytes);
}

void HttpReactor_MG::countLimitClosure(std::atomic<quint64>& counter)
{
    ++counter;
    logLimitClosures();
}

void HttpReactor_MG::logLimitClosures()
{
    const HttpLimitCounts_MG n = limitClosures();
    const quint64 total = n.head + n.body + n.idle + n.write + n.overCap + n.perAddress + n.replies;
    const qint64 now = steadyMs();
    if (total == _loop->loggedClosures ||
        (_loop->lastLimitLog != 0 && now - _loop->lastLimitLog < kLimitLogMs))
        return;
    _loop->loggedClosures = total;
    _loop->lastLimitLog = now;
    qCInfo(lcNetCoreMongoose).noquote()
        << "[NT_MONGOOSE]" << QStringLiteral("connections closed by limits: head deadline %1, "
                                             "body deadline %2, idle %3, reply not taken %4, "
                                             "over the cap %5, over the cap of one address %6, "
                                             "reply over the reply budget %7; open %8")
                                  .arg(n.head)
                                  .arg(n.body)
                                  .arg(n.idle)
                                  .arg(n.write)
                                  .arg(n.overCap)
                                  .arg(n.perAddress)
                                  .arg(n.replies)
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
        httpbudget::Phase phase = httpbudget::Phase::Unbounded;
        switch (c->state) {
        case State::ReadingHead:
            phase = c->headBegun ? httpbudget::Phase::Head : httpbudget::Phase::Idle;
            break;
        case State::ReadingBody:
        case State::StreamingFile:
            phase = httpbudget::Phase::Body;
            break;
        case State::Replying:
        case State::Closing:
            phase = httpbudget::Phase::Writing;
            break;
        case State::AwaitingReply:  // the handler's answer is awaited as long as it takes
        case State::Draining:       // ends by its own timer
        case State::Closed:
            break;
        }
        std::atomic<quint64>* reason = nullptr;
        switch (httpbudget::overdueIn(phase, now - c->since, limits)) {
        case httpbudget::Overdue::No:
            break;
        case httpbudget::Overdue::Idle:
            reason = &_closedIdle;
            break;
        case httpbudget::Overdue::Head:
            reason = &_closedHead;
            break;
        case httpbudget::Overdue::Body:
            reason = &_closedBody;
            break;
        case httpbudget::Overdue::Write:
            reason = &_closedWrite;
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

// A read waiting for its answer: at the caps it may give way (giveWay), and
// its reply may be refused by the reply budget. Only a route declared a read
// (Shared) is one; any other may change something, and its answer tells what
// was done.
bool readRoute(const HttpConnection_MG& c)
{
    return c.admission == HttpReactor_MG::UrlAdmission::Shared && !(c.route && c.route->cacheFile);
}

bool awaitedRead(const HttpConnection_MG& c)
{
    return c.state == HttpConnection_MG::State::AwaitingReply && readRoute(c);
}

}  // namespace

bool HttpReactor_MG::makeRoom(const QString& ip)
{
    std::shared_ptr<HttpConnection_MG> victim;
    for (const auto& entry : _loop->connections) {
        const auto& c = entry.second;
        if (mayGiveWay(*c) && (!victim || givesWayBefore(*c, *victim)))
            victim = c;
    }
    if (victim) {
        countLimitClosure(_closedOverCap);
        victim->close();
        return true;
    }
    // Every place holds a request waiting for its answer. One over the cap is
    // a read that gave way and sends its 503: the next newcomer closes it.
    if (int(_loop->connections.size()) > _loop->limits.maxConnections)
        return false;
    QHash<QString, int> awaited;
    for (const auto& entry : _loop->connections)
        if (awaitedRead(*entry.second))
            ++awaited[entry.second->ip];
    const auto own = _loop->peers.find(ip);
    const int ownPlaces = own == _loop->peers.end() ? 0 : own->second.connections;
    // The address holding most places, of those with a read waiting.
    QString most;
    int mostPlaces = 0;
    int mostAwaited = 0;
    for (auto it = awaited.cbegin(); it != awaited.cend(); ++it) {
        const auto peer = _loop->peers.find(it.key());
        const int places = peer == _loop->peers.end() ? 0 : peer->second.connections;
        if (it.key() != ip && (places > mostPlaces || (places == mostPlaces && it.value() > mostAwaited))) {
            most = it.key();
            mostPlaces = places;
            mostAwaited = it.value();
        }
    }
    // Never an address's only place, and never a swap that leaves the
    // newcomer's address holding more than the one that gave way.
    if (most.isEmpty() || !httpbudget::placeGoesToNewcomer(mostPlaces, ownPlaces))
        return false;
    const std::shared_ptr<HttpConnection_MG> read = newestAwaitedRead(most, false);
    if (!read)
        return false;
    countLimitClosure(_closedOverCap);
    giveWay(read.get());
    return true;
}

std::shared_ptr<HttpConnection_MG> HttpReactor_MG::newestAwaitedRead(const QString& ip, bool beyond)
{
    std::vector<std::shared_ptr<HttpConnection_MG>> reads;
    for (const auto& entry : _loop->connections)
        if (entry.second->ip == ip && awaitedRead(*entry.second))
            reads.push_back(entry.second);
    const int limit = _loop->limits.awaitedPerAddress;
    if (reads.empty() || (beyond && int(reads.size()) <= limit))
        return nullptr;
    // Newest first: the head of its request came last. Its oldest keep
    // their places, unless it has no more than them.
    std::sort(reads.begin(), reads.end(), [](const auto& a, const auto& b) {
        return a->since != b->since ? a->since > b->since : a->id > b->id;
    });
    if (int(reads.size()) > limit)
        reads.resize(reads.size() - std::size_t(limit));
    {
        // One still in the queue: no work is lost, and its slot goes to the newcomer.
        HttpSpinLocker_MG lock(&mutex_queue);
        for (auto it = _Queue_RecvDatas.rbegin(); it != _Queue_RecvDatas.rend(); ++it)
            for (const auto& read : reads)
                if (it->record->connection.id == read->id)
                    return read;
    }
    for (const auto& read : reads)
        if (!read->handed)
            return read;  // waiting for room in the queue
    return reads.front();
}

void HttpReactor_MG::giveWay(HttpConnection_MG* c)
{
    bool withdrawn = false;
    {
        HttpSpinLocker_MG lock(&mutex_queue);
        for (auto it = _Queue_RecvDatas.begin(); it != _Queue_RecvDatas.end(); ++it) {
            if (it->record->connection.id == c->id) {
                _Queue_RecvDatas.erase(it);
                _queued.store(int(_Queue_RecvDatas.size()), std::memory_order_release);
                withdrawn = true;
                break;
            }
        }
        if (_waitingConnections.removeOne(c->id))
            _readsWaiting.store(!_waitingConnections.isEmpty(), std::memory_order_relaxed);
    }
    // A handler has it: what it does from here is for nobody.
    if (!withdrawn && c->handed)
        markAbandoned(c->id);
    c->handed = false;
    callback_immediately_xxx(c, 503, kGaveWayText, kRetryLater);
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
    if (victim) {
        countLimitClosure(_closedPerAddress);
        victim->close();
        return true;
    }
    // Else one of its reads waiting beyond its limit, unless one over its cap
    // already sends its 503.
    const auto peer = _loop->peers.find(ip);
    if (peer != _loop->peers.end() && peer->second.connections > _loop->limits.maxPerAddress)
        return false;
    const std::shared_ptr<HttpConnection_MG> read = newestAwaitedRead(ip, true);
    if (!read)
        return false;
    countLimitClosure(_closedPerAddress);
    giveWay(read.get());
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
        const HttpHead_MG& head = *static_cast<const HttpHead_MG*>(ev_data);
        // The request's route and path as text, once for all that follows.
        c->route = reactor->routeOf(head.uri, &c->uri);
        c->since = reactor->_loop->now;
        if (!reactor->admitHead(c, head))
            return;
        if (c->route && c->route->cacheFile) {
            reactor->startCacheFile(c);
            c->state = State::StreamingFile;
        } else {
            // Its room is taken from the head on, so the body never waits for it.
            c->reserved = head.hasContentLength ? qint64(head.contentLength) : 0;
            c->parser.readBodyToMemory(quint64(kMaxRecvSize) - 1,
                                       [c](std::size_t had, std::size_t next) {
                                           return c->mayGrowBody(had, next);
                                       });
            c->state = State::ReadingBody;
            c->recharge();
        }
        if (c->parser.bodyFollows() && equalsNoCase(head.header("Expect"), "100-continue"))
            c->send(kContinue, HttpConnection_MG::Send::Interim);
        break;
    }
    case MgEvent::HttpMsg: {
        const HttpHead_MG& head = *static_cast<const HttpHead_MG*>(ev_data);
        reactor->_recvLog->add(head.uri, head.body.size());
        c->state = State::AwaitingReply;
        switch (reactor->preprocessRecvDatas(c, c->id, c->uri, c->admission, c->route && c->route->known,
                                             &c->mark)) {
        case Admit::Queue:
            reactor->parseAnd2Queue(c);
            break;
        case Admit::Wait:  // the parser keeps the request until the reply is written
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
            // Its shares went back in close(); the entry goes with its last connection.
            if (c->peer && --c->peer->connections <= 0)
                reactor->_loop->peers.erase(c->ip);
        }
        c->peer = nullptr;
        break;
    }
}

bool HttpReactor_MG::admitHead(HttpConnection_MG* c, const HttpHead_MG& head)
{
    // The token first, so a stranger learns nothing of the routes, and every
    // refusal here comes before "100 Continue" or a byte of the body.
    if (_auth != Auth::None &&
        (_auth == Auth::RefuseAll || !bearerMatches(bytesOf(head.header("Authorization")), _bearerToken))) {
        callback_immediately_xxx(c, 401, QByteArrayLiteral("A valid bearer token is required."),
                                 QByteArrayLiteral("WWW-Authenticate: Bearer\r\n"));
        return false;
    }
    const Route* route = c->route;
    const UrlAdmission kind = route ? route->admission : UrlAdmission::OneAtATime;
    c->admission = kind;
    const httpcontent::BodyForm form = httpcontent::bodyForm(head.header("Content-Type"));
    if (kind == UrlAdmission::Changing) {
        // Without a token, a page that had its own name point at the station
        // would pass for the station's own: such a request names another host.
        if (_auth == Auth::None) {
            beast::error_code ec;
            const auto local = c->socket.local_endpoint(ec);
            const QHostAddress localAddress(QString::fromStdString(local.address().to_string()));
            if (!addressedToStation(bytesOf(head.header("Host")), bytesOf(head.header("Origin")), localAddress,
                                    _loop->stationAddresses, _hostNames)) {
                callback_immediately_xxx(c, 403, QByteArrayLiteral("The request is addressed to another host."));
                return false;
            }
        }
    }
    const httpbudget::Refusal refusal =
        httpbudget::refusalByMethodAndForm(kind == UrlAdmission::Changing, head.method, form);
    if (refusal.status != 0) {
        callback_immediately_xxx(c, refusal.status, QByteArray(refusal.text), QByteArray(refusal.headerLines));
        return false;
    }
    if (route && route->cacheFile)
        return true;  // streamed to a file: neither the size limit nor the memory budget
    if (httpbudget::announcedBodyTooLarge(head.hasContentLength, head.contentLength, kMaxRecvSize)) {
        c->send(immediateReply(413, QByteArray(), tooLargeText()), HttpConnection_MG::Send::Close);
        return false;
    }
    if (head.hasContentLength && c->parser.bodyFollows()) {
        const char* busy = nullptr;
        switch (httpbudget::requestBodyFits(_loop->limits, c->bodyHolding(true), qint64(head.contentLength))) {
        case httpbudget::Fit::Fits:
            break;
        case httpbudget::Fit::OverBudget:
            // Bodies being received take the room set aside for them: come back later.
            busy = kBodiesBusyText;
            break;
        case httpbudget::Fit::OverAddressShare:
            // This address's other bodies take its share: the others' room stays theirs.
            busy = kBodyShareText;
            break;
        }
        if (busy) {
            callback_immediately_xxx(c, 503, busy, kRetryLater);
            return false;
        }
    }
    return true;
}

const HttpReactor_MG::Route* HttpReactor_MG::routeOf(std::string_view uri, QString* text) const
{
    const auto found = _routeByBytes.find(uri);
    if (found != _routeByBytes.end()) {
        *text = found->second->path;  // shared: no text made
        return found->second;
    }
    // Bytes that decode to a route's path without being its UTF-8 (invalid
    // sequences) still find it, as the tables' text keys did.
    *text = QString::fromUtf8(uri.data(), int(uri.size()));
    return _routeByText.value(*text, nullptr);
}

void HttpReactor_MG::compileRoutes()
{
    QStringList paths = map_urlfunc.keys();
    paths += map_urlfunc_cachefile.keys();
    paths += map_urladmission.keys();
    paths += map_urldispatch.keys();
    paths.removeDuplicates();
    _routeByBytes.clear();
    _routeByText.clear();
    _routes.clear();
    _routes.reserve(std::size_t(paths.size()));
    for (const QString& path : paths) {
        Route route;
        route.path = path;
        route.bytes = path.toUtf8();
        const auto handler = map_urlfunc.constFind(path);
        route.known = handler != map_urlfunc.cend();
        if (route.known)
            route.handler = handler.value();
        const auto cacheHandler = map_urlfunc_cachefile.constFind(path);
        route.cacheFile = cacheHandler != map_urlfunc_cachefile.cend();
        if (route.cacheFile)
            route.cacheHandler = cacheHandler.value();
        route.admission = map_urladmission.value(path, UrlAdmission::OneAtATime);
        route.dispatch = map_urldispatch.value(path, UrlDispatch::Worker);
        _routes.push_back(std::move(route));
    }
    for (const Route& route : _routes) {
        _routeByBytes.emplace(std::string_view(route.bytes.constData(), std::size_t(route.bytes.size())), &route);
        _routeByText.insert(route.path, &route);
    }
}

void HttpReactor_MG::parseAnd2Queue(HttpConnection_MG* c)
{
    ++c->request;
    c->handed = true;
    const Route* route = c->route;
    if (route && route->dispatch == UrlDispatch::PollThread) {
        // Answered in this pass of the loop: no worker to wake, no wake-up
        // back; the record of the last such request is used again.
        if (!_pollRecord)
            _pollRecord = QSharedPointer<CTask_FormData_Mongoose>::create();
        const QSharedPointer<CTask_FormData_Mongoose> record =
            _pollRecordBusy ? QSharedPointer<CTask_FormData_Mongoose>::create() : _pollRecord;
        const bool own = record == _pollRecord;
        _pollRecordBusy = true;
        record->connection = replyRef(c, readRoute(*c));
        record->ip = c->ip;
        record->tfmdata.uri = c->uri;
        HttpParsed_MG& parsed = *c->parser.parsed();
        fillRecordBesideUri(*record, parsed.head, &parsed.memo);
        runHandler(*record, route);
        if (own) {
            // Nothing of this request stays with the record it leaves.
            *record = CTask_FormData_Mongoose();
            _pollRecordBusy = false;
        }
        return;
    }
    auto record = QSharedPointer<CTask_FormData_Mongoose>::create();
    record->connection = replyRef(c, readRoute(*c));
    record->ip = c->ip;
    record->tfmdata.uri = c->uri;
    // The request as parsed goes with it: a worker fills the record.
    enqueue(record, route, c->parser.parsed());
}

HttpConnRef_MG HttpReactor_MG::replyRef(const HttpConnection_MG* c, bool read) const
{
    // The run is changed only while no poll thread runs.
    return {c->id, c->request, read, c->mark, workingRun};
}

void HttpReactor_MG::admitWaiting()
{
    _loop->now = steadyMs();
    for (;;) {
        quint64 id = 0;
        {
            HttpSpinLocker_MG lock(&mutex_queue);
            if (_waitingConnections.isEmpty() ||
                !httpbudget::queueTakesAnother(int(_Queue_RecvDatas.size()), limit_max_recvdatas))
                return;
            id = _waitingConnections.takeFirst();
            _readsWaiting.store(!_waitingConnections.isEmpty(), std::memory_order_relaxed);
        }
        const auto it = _loop->connections.find(id);
        if (it == _loop->connections.end())
            continue;  // its client left
        HttpConnection_MG* c = it->second.get();
        if (c->state == HttpConnection_MG::State::AwaitingReply)
            parseAnd2Queue(c);
    }
}

void HttpReactor_MG::wakeWaiting()
{
    QMutexLocker lock(&_loop->outboxMutex);
    if (_loop->io)
        asio::post(*_loop->io, [this] { admitWaiting(); });
}

void HttpReactor_MG::startCacheFile(HttpConnection_MG* c)
{
    const HttpMessage_MG& message = c->parser.message();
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
    c->handed = true;
    record->connection = replyRef(c, false);
    record->ip = c->ip;
    if (!fillRecordFromDescription(*record, c->cacheDescription))
        qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "cache description unreadable";
    enqueue(record, c->route);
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
    // Answered: no more a request nobody waits for.
    if (_abandonedCount.load(std::memory_order_acquire) > 0)
        forgetAbandoned(ref.id);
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
    HttpSpinLocker_MG lock(&_loop->outboxMutex);
    if (!_loop->io)
        return;  // the engine stopped: the connection is gone
    _replyInFlight.fetch_add(reply.bytes.size(), std::memory_order_relaxed);
    _loop->outbox.push_back({ref.id, ref.request, std::move(reply)});
    if (_loop->wakePosted)
        return;
    _loop->wakePosted = true;
    asio::post(*_loop->io, [this] { deliverOutbox(); });
}

void HttpReactor_MG::deliverOutbox()
{
    // The two lists trade places: neither is made anew per batch.
    std::vector<HttpLoop_MG::Outgoing>& entries = _loop->delivering;
    {
        HttpSpinLocker_MG lock(&_loop->outboxMutex);
        entries.swap(_loop->outbox);
        _loop->wakePosted = false;
    }
    _loop->now = steadyMs();
    for (HttpLoop_MG::Outgoing& entry : entries) {
        _replyInFlight.fetch_sub(entry.reply.bytes.size(), std::memory_order_relaxed);
        const auto it = _loop->connections.find(entry.connection);
        if (it == _loop->connections.end()) {
            // A reply for a connection that no longer exists; it may have
            // closed after the answer was handed over.
            if (_abandonedCount.load(std::memory_order_relaxed) > 0)
                forgetAbandoned(entry.connection);
            continue;
        }
        fn(it->second.get(), MgEvent::Wakeup, &entry);
    }
    entries.clear();
}

void HttpReactor_MG::deliverReply(HttpConnection_MG* c, quint64 request, HttpReply_MG& reply)
{
    if (c->state != HttpConnection_MG::State::AwaitingReply || request != c->request) {
        qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "connection" << c->id
                                     << "dropped a reply: its request is no longer waiting";
        return;
    }
    c->handed = false;
    if (!reply.closeAfterSend && awaitedRead(*c) && !c->replyFits(reply.bytes.size())) {
        // Its client, or all, leave too many replies untaken: this one waits
        // nowhere. A read only: any other answer tells what was done.
        countLimitClosure(_closedReplies);
        callback_immediately_xxx(c, 503, kRepliesBusyText, kRetryLater);
        return;
    }
    c->send(std::move(reply.bytes),
            reply.closeAfterSend ? HttpConnection_MG::Send::Close : HttpConnection_MG::Send::Complete);
}
