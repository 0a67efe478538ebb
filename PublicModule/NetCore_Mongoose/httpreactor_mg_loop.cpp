// The poll loop of HttpReactor_MG on Boost.Asio: the listener, admission at
// the head, deadlines and the caps, queueing and the hand-over of replies.
// Its connections are in httpconnection_mg.cpp, the request parser on
// Boost.Beast in httpparser_mg.cpp; the rules it admits requests and holds
// memory by are in httpreactor_mg_admission.cpp and httpreactor_mg_budget.cpp.
#include "httpreactor_mg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutexLocker>
#include <QtNetwork/QNetworkInterface>

#include <boost/asio/post.hpp>

#include "httpconnection_mg.h"
#include "httplock_mg.h"
#include "httpreactor_mg_admission.h"
#include "httpreactor_mg_budget.h"
#include "httprecvlog_mg.h"
#include "httpcontenttype.h"
#include "publictools.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using httploop::kReadSize;
using httploop::kRetryLater;
using httploop::steadyMs;
using httploop::tooLargeText;
using httptext::bytesOf;
using httptext::equalsNoCase;

namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

const QByteArray kHtmlUtf8 = QByteArrayLiteral("Content-Type: text/html; charset=UTF-8\r\n");
const QByteArray kPage404 = QByteArrayLiteral(
    "<html>  <head>    <title>404 Not Found</title>  </head>  <body>    <h1>404 Not Found</h1>"
    "    <p>The requested URL was not found on this server.</p>  </body></html>");
const QByteArray kContinue = QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n");

// The reactor whose poll loop runs on this thread, if any.
thread_local const HttpReactor_MG* tlPollReactor = nullptr;

}  // namespace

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
        httpadmission::Phase phase = httpadmission::Phase::Unbounded;
        switch (c->state) {
        case State::ReadingHead:
            phase = c->headBegun ? httpadmission::Phase::Head : httpadmission::Phase::Idle;
            break;
        case State::ReadingBody:
        case State::StreamingFile:
            phase = httpadmission::Phase::Body;
            break;
        case State::Replying:
        case State::Closing:
            phase = httpadmission::Phase::Writing;
            break;
        case State::AwaitingReply:  // the handler's answer is awaited as long as it takes
        case State::Draining:       // ends by its own timer
        case State::Closed:
            break;
        }
        std::atomic<quint64>* reason = nullptr;
        switch (httpadmission::overdueIn(phase, now - c->since, limits)) {
        case httpadmission::Overdue::No:
            break;
        case httpadmission::Overdue::Idle:
            reason = &_closedIdle;
            break;
        case httpadmission::Overdue::Head:
            reason = &_closedHead;
            break;
        case httpadmission::Overdue::Body:
            reason = &_closedBody;
            break;
        case httpadmission::Overdue::Write:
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
    if (most.isEmpty() || !httpadmission::placeGoesToNewcomer(mostPlaces, ownPlaces))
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
    const httpadmission::Refusal refusal =
        httpadmission::refusalByMethodAndForm(kind == UrlAdmission::Changing, head.method, form);
    if (refusal.status != 0) {
        callback_immediately_xxx(c, refusal.status, QByteArray(refusal.text), QByteArray(refusal.headerLines));
        return false;
    }
    if (route && route->cacheFile)
        return true;  // streamed to a file: neither the size limit nor the memory budget
    if (httpadmission::announcedBodyTooLarge(head.hasContentLength, head.contentLength, kMaxRecvSize)) {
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
                !httpadmission::queueTakesAnother(int(_Queue_RecvDatas.size()), limit_max_recvdatas))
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
