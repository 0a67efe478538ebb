// The request parser of HttpReactor_MG on Boost.Beast, behind
// HttpRequestParser_MG::Impl.
#include "httpparser_mg.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/optional.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace httptext {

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

}  // namespace httptext

using httptext::bytesOf;
using httptext::equalsNoCase;

namespace {

constexpr std::size_t kStreamPiece = 65536;
constexpr std::uint64_t kNoBodyLimit = std::numeric_limits<std::uint64_t>::max();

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

}  // namespace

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
