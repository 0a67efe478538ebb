#pragma once

// The connections of HttpReactor_MG's poll loop and the loop's own state, on
// Boost.Asio: only the engine's loop and connection sources include this.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "httpparser_mg.h"
#include "httpreactor_mg.h"
#include "httpreactor_mg_budget.h"

namespace httploop {

// What one read of a connection takes at most.
constexpr std::size_t kReadSize = 65536;
// Milliseconds of the steady clock.
qint64 steadyMs();
// The header line of the 503 answers that ask the client to come back.
extern const QByteArray kRetryLater;
// The 413 of a body beyond the largest held in memory.
QByteArray tooLargeText();

}  // namespace httploop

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
    std::unique_ptr<boost::asio::io_context> io;
    std::vector<Outgoing> outbox;
    bool wakePosted = false;
    // Poll thread: the batch being delivered (deliverOutbox).
    std::vector<Outgoing> delivering;

    // Poll thread only.
    HttpLimits_MG limits;
    std::unique_ptr<boost::asio::steady_timer> sweep;
    std::function<void()> armSweep;
    qint64 lastLimitLog = 0;
    quint64 loggedClosures = 0;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    std::unique_ptr<boost::asio::steady_timer> acceptRetry;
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

    HttpConnection_MG(HttpReactor_MG* reactor, boost::asio::ip::tcp::socket socket, quint64 id);
    void start();

    HttpLoop_MG& loop() const { return *fn_data->_loop; }

    void readMore();
    void onRead(const boost::beast::error_code& ec, std::size_t n);

    bool roomToReadAhead() const;

    // What one more read takes at most: its bytes, or the room the receive
    // buffer grows by to hold them.
    qint64 aheadGrowth() const;

    // Brings the connection's share of the receive budget up to date: the
    // receive buffer's capacity and the body's room (its announced length
    // from the head on, or what it takes when more); and what it counts
    // against its address's share: that body room and the bytes received
    // and not yet parsed. A read ahead in flight counts in both.
    void recharge();

    // What the connection counts against its address's share of the receive
    // budget changed by `bytes`; the address may begin or end holding some.
    void addToAddress(qint64 bytes);

    // The receive budget as this connection's address finds it; `others`:
    // without what this connection holds itself.
    httpbudget::Holding bodyHolding(bool others) const;

    // The body gate: room within what the head announced, else from the
    // budget and the address's share, judged as a body that announced its
    // new size at its head would be: against what the address's other
    // connections hold.
    bool mayGrowBody(std::size_t had, std::size_t next);

    // Unsent reply bytes: each write the socket did not take at once, to
    // its last byte out.
    void holdReply(qint64 bytes);

    // Whether a reply of `bytes` may wait here to be taken in (httpbudget::replyFits).
    bool replyFits(qint64 bytes) const;

    bool reading() const;

    // Parses what the buffer holds while a request is being read.
    void process();
    void send(QByteArray bytes, Send kind);
    void writeNext();
    void onWritten(const boost::beast::error_code& ec);

    // The first queued write has left whole.
    void onSent();

    // The response is complete: the next request may be parsed.
    void beginNextRequest();
    void beginDrain();
    void finishCacheFile();
    bool writeCachePiece(const char* data, std::size_t size);
    void close();

    HttpReactor_MG* fn_data;
    const quint64 id;
    quint64 request = 0;  // number of the request the connection answers now
    boost::asio::ip::tcp::socket socket;
    // A read is nearly always pending (pipelined requests and the peer's close
    // are seen while a reply is outstanding), and parsing or dropping bytes
    // moves the buffer's positions: so reads land apart and are copied in.
    std::unique_ptr<char[]> landing{new char[httploop::kReadSize]};
    bool readPending = false;
    boost::beast::flat_buffer buffer;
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
    qint64 since = httploop::steadyMs();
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
    boost::asio::steady_timer drainTimer;
};
