// The connections of HttpReactor_MG's poll loop on Boost.Asio: reading,
// parsing, what each holds of the budgets, writing and closing.
#include "httpconnection_mg.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using httploop::kReadSize;
using httploop::kRetryLater;
using httploop::steadyMs;
using httploop::tooLargeText;

namespace httploop {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const QByteArray kRetryLater = QByteArrayLiteral("Retry-After: 5\r\n");

QByteArray tooLargeText()
{
    return QStringLiteral("Payload Too Large, MG_MAX_RECV_SIZE is %1\n").arg(HttpReactor_MG::kMaxRecvSize).toUtf8();
}

}  // namespace httploop

HttpConnection_MG::HttpConnection_MG(HttpReactor_MG* reactor, tcp::socket socket, quint64 id)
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

void HttpConnection_MG::start()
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

void HttpConnection_MG::readMore()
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

void HttpConnection_MG::onRead(const beast::error_code& ec, std::size_t n)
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

bool HttpConnection_MG::roomToReadAhead() const
{
    return httpbudget::readAheadFits(loop().limits, qint64(buffer.size()), aheadGrowth(), bodyHolding(false));
}

qint64 HttpConnection_MG::aheadGrowth() const
{
    const std::size_t size = buffer.size();
    const std::size_t capacity = buffer.capacity();
    if (capacity - size >= kReadSize)
        return qint64(kReadSize);
    return std::max(qint64(kReadSize), qint64(std::max(2 * size, size + kReadSize)) - qint64(capacity));
}

void HttpConnection_MG::recharge()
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

void HttpConnection_MG::addToAddress(qint64 bytes)
{
    if (!peer || bytes == 0)
        return;
    const bool held = peer->received > 0;
    peer->received += bytes;
    if (held != (peer->received > 0))
        loop().bodyHolders += held ? -1 : 1;
}

httpbudget::Holding HttpConnection_MG::bodyHolding(bool others) const
{
    const HttpLoop_MG& l = loop();
    httpbudget::Holding holding;
    holding.all = l.held;
    holding.own = peer ? peer->received - (others ? shared : 0) : 0;
    holding.holders = l.bodyHolders;
    return holding;
}

bool HttpConnection_MG::mayGrowBody(std::size_t had, std::size_t next)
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

void HttpConnection_MG::holdReply(qint64 bytes)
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

bool HttpConnection_MG::replyFits(qint64 bytes) const
{
    const HttpLoop_MG& l = loop();
    httpbudget::Holding holding;
    holding.all = l.replyHeld;
    holding.own = peer ? peer->replies : unsent;
    holding.holders = l.replyHolders;
    return httpbudget::replyFits(l.limits, holding, bytes);
}

bool HttpConnection_MG::reading() const
{
    return state == State::ReadingHead || state == State::ReadingBody ||
           state == State::StreamingFile;
}

void HttpConnection_MG::process()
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

void HttpConnection_MG::send(QByteArray bytes, Send kind)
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

void HttpConnection_MG::writeNext()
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

void HttpConnection_MG::onWritten(const beast::error_code& ec)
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

void HttpConnection_MG::onSent()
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

void HttpConnection_MG::beginNextRequest()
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

void HttpConnection_MG::beginDrain()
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

void HttpConnection_MG::finishCacheFile()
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

bool HttpConnection_MG::writeCachePiece(const char* data, std::size_t size)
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

void HttpConnection_MG::close()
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
