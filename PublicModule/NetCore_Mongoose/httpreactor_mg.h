#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QSet>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QVariant>
#include <QtCore/QWaitCondition>
#include <QtNetwork/QHostAddress>

#include <opencv2/core/mat.hpp>

#include "httpparser_mg.h"

Q_DECLARE_LOGGING_CATEGORY(lcNetCoreMongoose)

class HttpConnection_MG;
class HttpRecvLog_MG;
struct HttpLoop_MG;

// Where a reply goes: the connection's id within its reactor and the number
// of the request on that connection. Ids are never reused by a reactor, so a
// late reply finds no connection instead of a wrong one. It also carries what
// the reply needs to know of the request's route, so no answer, from any
// thread, looks into the engine's tables (rebuilt at each start).
struct HttpConnRef_MG
{
    quint64 id = 0;
    quint64 request = 0;
    // A read (a route admitted as Shared, no cache file): the reply budget may refuse its reply.
    bool read = false;
    // The working mark its admission made (a route that changes state), 0
    // for none; and the run of the engine it came in on (each reAction
    // begins one). Its answer ends only its own mark.
    quint64 mark = 0;
    quint64 run = 0;
};

// The data part of a request or reply record.
struct TFM_Data
{
    QString uri;
    QString method;
    QString content_type;
    QString user_agent;
    QString device_id;
    QString user_id;
    QMap<QString, QVariant> map_query;
    QMap<QString, QVariant> map_headers;
    int code = 0;
    QString msg = QStringLiteral("OK");
    QByteArray body;
    QJsonObject json;
    QMap<QString, QVariant> map_parts;   // values holding a QJsonObject
    QMap<QString, cv::Mat> map_images;
    QString filepath;
};

// One request, and the reply a handler fills. Copyable; passed by value
// between threads.
struct CTask_FormData_Mongoose
{
    HttpConnRef_MG connection;
    // The parsed message; set only while the poll thread builds the record,
    // null once the record is queued.
    const HttpMessage_MG* message = nullptr;
    QString ip;
    TFM_Data tfmdata;

    // Takes connection, message, ip, uri, method, user_agent, device_id and
    // user_id from `other`; leaves the rest as it is.
    void inherit(const CTask_FormData_Mongoose& other);
    // Allows every origin and method.
    void addAccessControl();
};
Q_DECLARE_METATYPE(CTask_FormData_Mongoose)

// Deadlines, the connection caps and the memory set aside for what clients
// send. A connection that overstays is closed without an answer. At a cap a
// new connection takes the place of another (see makeRoom), else it is closed
// at once.
struct HttpLimits_MG
{
    int headMs = 10000;        // from the first byte of a request to the end of its head
    int bodyMs = 60000;        // from the end of the head to the end of the body
    int idleMs = 30000;        // a connection with no request begun
    int writeMs = 60000;       // a reply the peer does not take in
    int drainMs = 2000;        // an answer that ends the connection: how long the peer may go on sending
    int maxConnections = 256;  // open connections
    int maxPerAddress = 64;    // open connections of one peer address
    // Request bodies held in memory and bytes received ahead of their turn,
    // of all connections together, counted by the memory they take (an
    // announced body by its length from its head on).
    qint64 receiveBudget = 64 * 1024 * 1024;
    // The most the connections of one peer address may hold of it, their
    // bodies and the bytes they sent ahead: two bodies of the largest size.
    // A cap: while several hold some, each holds at most its even share.
    qint64 receiveMostPerAddress = 2 * 20971520;
    // Of the receive budget, what only an address holding none of it may
    // take: a newcomer's body finds room beside hosts that fill theirs. The
    // addresses holding some share the rest evenly (httpbudget).
    qint64 receiveKeptForNewcomers = 16 * 1024 * 1024;
    // Of what is kept for newcomers, the last bytes of each budget (the
    // receive and the reply budget) are left by every take larger than
    // smallTake: an address holding none takes them only a small body, a
    // small reply or a read ahead at a time. Room for the small takes of
    // smallTakeHolders addresses and one more: however many hosts hold what
    // they may, a newcomer's small JSON still finds room.
    qint64 smallTake = 64 * 1024;
    int smallTakeHolders = 32;
    // A connection whose request waits for its answer reads no further once
    // it holds this much of the requests behind it.
    qint64 pipelinedBytes = 1024 * 1024;
    // Replies not yet taken in by their clients, of all connections together:
    // a read (a route admitted as Shared) whose reply does not fit is
    // answered 503 instead. What one address may hold of it at most, and
    // what only an address holding none may take: so one host, or a few,
    // leaving replies untaken leave the rest to the others, and those
    // holding some share their room evenly (httpbudget).
    qint64 replyBudget = 64 * 1024 * 1024;
    qint64 replyMostPerAddress = 2 * 20971520;
    qint64 replyKeptForNewcomers = 16 * 1024 * 1024;
    // Reads (routes admitted as Shared) of one peer address waiting for
    // their answers, queued, with a handler or passed on to another thread,
    // that keep their places: beyond its oldest so many, its reads give way
    // to its own newcomers at its cap. At the cap of all, when every place
    // holds a request waiting for its answer, a newcomer from an address
    // holding at least two places fewer than the address holding most takes
    // the place of one of that address's reads (beyond its oldest so many,
    // when it has more). One that gives way is answered 503; any other
    // request never is.
    int awaitedPerAddress = 8;
};

// Connections closed by those limits since the engine was built.
struct HttpLimitCounts_MG
{
    quint64 head = 0;
    quint64 body = 0;
    quint64 idle = 0;
    quint64 write = 0;
    quint64 overCap = 0;
    quint64 perAddress = 0;  // made room for, or refused, at the cap of one address
    quint64 replies = 0;     // a read answered 503: its reply did not fit the reply budget
};

// A finished reply on its way to the poll thread.
struct HttpReply_MG
{
    QByteArray bytes;
    bool closeAfterSend = false;  // immediate replies; others leave the connection open
};

// A reply made once for many requests: its bytes up to the value of
// "User-Agent" and from there on; each request's own agent goes between
// (HttpReactor_MG::presetReply, finishPresetAction).
struct HttpPresetReply_MG
{
    QByteArray beforeAgent;
    QByteArray afterAgent;
    bool isNull() const { return beforeAgent.isEmpty(); }
};

// The HTTP server engine: one poll thread owns every connection, admits each
// complete request, parses it into a record and queues it; three worker loops
// take the records oldest first and call the handler of the request's URL.
// Replies are built on any thread and handed back to the poll thread.
class HttpReactor_MG : public QThread
{
    Q_OBJECT

public:
    using UrlFunc = std::function<void(const CTask_FormData_Mongoose&)>;

    // How admission treats the requests of one route (map_urladmission); a
    // route not listed there is OneAtATime.
    enum class UrlAdmission {
        // Refused while a handler of the same URL runs (limit_onlyurl).
        OneAtATime,
        // Reads: never refused as a repeat; while the queue is full the
        // request waits on its connection for room.
        Shared,
        // Changes state: POST with a JSON body only, and one request in
        // flight from its admission to its answer.
        Changing,
    };

    // Where a route's handler runs (map_urldispatch); a route not listed there
    // runs on a worker.
    enum class UrlDispatch {
        Worker,
        // On the poll thread as soon as the request is admitted, with no hand-
        // over to a worker: only for handlers that never block (they answer
        // from memory or pass the request on to another thread).
        PollThread,
    };

    // Largest request body held in memory ("MG_MAX_RECV_SIZE").
    static constexpr qint64 kMaxRecvSize = 20971520;
    static constexpr int kWorkers = 3;
    static constexpr int kDefaultMaxRecvDatas = 50;
    // Longest poll slice; the liveness stamp is renewed after each.
    static constexpr int kPollSliceMs = 1000;
    // The loop counts as alive while its stamp is at most this many 10 ms ticks old.
    static constexpr int kAliveTicks = 199;
    // Cache-file pruning keeps fewer files than this.
    static constexpr int kMaxCacheFiles = 10;
    // The refusal texts of status 503, for every path that refuses so.
    static constexpr const char* kQueueFullText = "Service _Queue_RecvDatas is full.";
    static constexpr const char* kSameUrlBusyText = "The previous same url task has not been completed.";
    // The 503 answers of the budgets and caps, each with "Retry-After".
    static constexpr const char* kBodiesBusyText = "Too many request bodies are being received; retry later.";
    static constexpr const char* kBodyShareText =
        "Request bodies from this address take its whole share; retry later.";
    static constexpr const char* kRepliesBusyText = "Too many replies wait to be taken in; retry later.";
    static constexpr const char* kGaveWayText = "Other clients needed this place; retry later.";

    explicit HttpReactor_MG(QObject* parent = nullptr);
    ~HttpReactor_MG() override;

    virtual void set_limit_max_recvdatas(int limit);
    virtual int get_limit_max_recvdatas() const;
    virtual void set_limit_onlyurl(bool on);
    virtual bool get_limit_onlyurl() const;
    // Stops the engine, then serves on the address and port. False when the
    // listener could not be opened (the loop then runs without one).
    virtual bool reAction(const QHostAddress& address, quint16 port);
    // The first half of reAction: poll thread and workers stopped, queue and
    // working URLs emptied. Safe to call when nothing runs.
    void stopEngine();

    // With a token, every request needs "Authorization: Bearer <token>";
    // without one (empty), none does. A token that is no usable bearer word
    // (isUsableBearerToken) is logged and every request is refused with 401.
    // Set while the engine is stopped.
    void set_bearer_token(const QByteArray& token);
    // One bearer word (letters, digits, "-._~+/", "=" only at its end) of at
    // least kMinTokenSize characters.
    static bool isUsableBearerToken(const QByteArray& token);
    static constexpr int kMinTokenSize = 16;
    // Whether `authorization` (a header value) carries `token`; the
    // comparison takes the same time wherever the bytes differ.
    static bool bearerMatches(const QByteArray& authorization, const QByteArray& token);

    // The request's Content-Type: the first header of that name in any case.
    // What its body is by it is httpcontent::bodyForm, the rule of both HTTP
    // stacks (JSON in a charset other than UTF-8 is refused with 415).
    static QByteArray contentTypeOf(const HttpMessage_MG& message);

    // Without a token, a route that changes state is served only to requests
    // addressed to this station: a Host that is one of its addresses
    // (loopback included), "localhost" or one of these names, and no Origin
    // other than "http://" + Host. Set while the engine is stopped.
    void set_host_names(const QStringList& names);
    // That rule for one request; `local` is the address it came in on,
    // `addresses` the station's others.
    static bool addressedToStation(const QByteArray& host, const QByteArray& origin,
                                   const QHostAddress& local, const QList<QHostAddress>& addresses,
                                   const QStringList& names);

    // Empties the cache folder, creating it when missing, and keeps it.
    void set_cachefile_path(const QString& path);
    // The cache folder's absolute path; a folder removed meanwhile is made again.
    QString get_cachefile_path();

    // The poll thread runs, listens and renewed its stamp within 2 s.
    bool isRunning_mg() const;

    // Deadlines and connection cap; taken by the next reAction.
    void set_connection_limits(const HttpLimits_MG& limits);
    HttpLimits_MG get_connection_limits() const;
    // Closures by the limits so far, and the connections open now.
    HttpLimitCounts_MG limitClosures() const;
    int connectionCount() const;
    // What the open connections take of the receive budget: the capacity of
    // their receive buffers and of the bodies they hold in memory, an
    // announced body by its length from its head on; -1 when the loop does
    // not answer within a second. Not from the poll thread.
    qint64 receivedBytesHeld();
    // Requests waiting for a worker.
    int queuedCount();
    // Unsent reply bytes held, of all connections together; -1 as above.
    qint64 replyBytesHeld();
    // Any thread: whether a reply of `bytes` for a client at `ip` fits the
    // reply budget and shares (HttpLimits_MG), the replies handed over to
    // the poll thread and not yet taken by it counted too. The poll thread
    // decides; this lets a big reply be refused before it is made.
    bool replyRoom(const QString& ip, qint64 bytes);

    // Any thread: true when the client of the request left, or its place was
    // given to another, before it was answered: its answer would be dropped.
    // The request is then forgotten; the caller drops it without an answer.
    // Lets work passed on to other threads skip what nobody waits for.
    bool dropIfAbandoned(const HttpConnRef_MG& ref);

    // Sends a handler's reply (file, raw bytes, multipart or JSON envelope).
    void finishWorkAction(const CTask_FormData_Mongoose& reply);
    // The bytes finishWorkAction would send for `reply` (raw bytes, multipart
    // or JSON envelope; no file), split around the value of "User-Agent", so
    // that an answer polled by many clients is made once.
    static HttpPresetReply_MG presetReply(const CTask_FormData_Mongoose& reply);
    // Answers `request` with `preset` and the request's own User-Agent (a
    // fresh id when it has none): the bytes finishWorkAction sends for the
    // reply the preset was made from, inheriting this request.
    void finishPresetAction(const CTask_FormData_Mongoose& request, const HttpPresetReply_MG& preset);
    // Answers with a status and a text page, then closes the connection.
    void finishWorkAction_ParamError(const CTask_FormData_Mongoose& request, int status,
                                     const QString& text);

    // The body of the JSON envelope {"code", "msg", "result"}, byte for byte
    // as QJsonDocument writes it compact; `compactResult` is the compact JSON
    // of the result object (empty for {}). A route that keeps its result as
    // bytes answers with it as `body` and the Content-Type "application/json".
    static QByteArray jsonEnvelope(int code, const QString& msg, const QByteArray& compactResult);

    // Request record parts built from a parsed message (also used for the
    // cache-file description).
    static QMap<QString, QVariant> parseQuery(const QByteArray& query);
    static QMap<QString, QVariant> parseHeaders(const HttpMessage_MG& message);
    // uri, method, query, headers, user_agent, content_type, user_id and the body.
    static void fillRecord(CTask_FormData_Mongoose& record, const HttpMessage_MG& message);
    // The same, for a record whose uri is set already.
    static void fillRecordBesideUri(CTask_FormData_Mongoose& record, const HttpMessage_MG& message);
    // The same from a parsed head; `memo` (may be null) holds what the last
    // request of the same connection gave, taken again while its fields
    // stay the same.
    static void fillRecordBesideUri(CTask_FormData_Mongoose& record, const HttpHead_MG& head,
                                    HttpRecordMemo_MG* memo);
    // The compact JSON that travels with a cache-file request while its body streams.
    static QByteArray cacheDescription(const HttpMessage_MG& message, const QString& cacheFile);
    // Whether some object of the JSON text repeats a key.
    static bool jsonHasDuplicateKeys(const QByteArray& text);
    // The text's object (empty for an array or a scalar); false with the
    // reason for text that is no JSON or repeats a key within an object.
    static bool parseJsonObject(const QByteArray& text, QJsonObject* object, QString* error);
    // Fills a record from a cache description; false when it is no JSON object.
    static bool fillRecordFromDescription(CTask_FormData_Mongoose& record,
                                          const QByteArray& description);

    // Routes: exact request path to handler. Filled by the business class
    // while the engine is stopped, read without a lock while it runs.
    QMap<QString, UrlFunc> map_urlfunc;
    QMap<QString, UrlFunc> map_urlfunc_cachefile;
    // Admission of each route, filled and read like map_urlfunc.
    QHash<QString, UrlAdmission> map_urladmission;
    // Where each route's handler runs, filled and read like map_urlfunc.
    QHash<QString, UrlDispatch> map_urldispatch;

    // Guards _Queue_RecvDatas and list_workingurl.
    QMutex mutex_queue;
    // URLs whose handlers are running, each at most once.
    QStringList list_workingurl;
    // Ends the working mark of `url` when it is the mark of the request
    // `ref` answers: the one its admission made, or, for a request admitted
    // without one, a guard's mark of the same run. A later request's mark,
    // or one of a later run, stays. The answer functions call it before they
    // hand the answer over: a client that holds its answer may send the same
    // URL again at once.
    void endWorkingUrl(const HttpConnRef_MG& ref, const QString& url);
    // What each listed URL's mark is: the guard that may end it (the last
    // that marked it: a guard takes over a mark made before), the request
    // whose admission made it (0: a guard made it) and the run it was made
    // in. Under mutex_queue, as the next three.
    struct WorkingMark
    {
        quint64 owner = 0;
        quint64 admitted = 0;
        quint64 run = 0;
    };
    QHash<QString, WorkingMark> workingUrlMarks;
    quint64 lastWorkingUrlOwner = 0;
    // The engine's run: a new one at every stop.
    quint64 workingRun = 0;
    // Under mutex_queue: marks `url` (or takes its mark over) and returns the
    // new owner; with `admission`, the mark is the admitted request's own.
    quint64 addWorkingMark(const QString& url, bool admission);
    // Under mutex_queue: ends the mark of `url` when `owner` still owns it.
    void endWorkingMark(const QString& url, quint64 owner);
    // Under mutex_queue: addWorkingMark for the handler of `request`, which
    // takes over only a mark that is its own (its admission's, or a guard's
    // of its run), and returns 0 for one of another request: the guard of an
    // old run's request then leaves the new run's mark to its own answer.
    quint64 holdWorkingMark(const QString& url, const HttpConnRef_MG& request);
    // The mark is the one `request` made, or, for a request admitted without
    // one, a guard's of the same run.
    static bool marksRequest(const WorkingMark& mark, const HttpConnRef_MG& request);
    // Under mutex_queue, after every change of list_workingurl: lets an answer
    // skip the lock shared by all connections when no URL is marked.
    void workingUrlsChanged() { _anyWorkingUrl.store(!list_workingurl.isEmpty(), std::memory_order_release); }

signals:
    void sigRecvMessage(CTask_FormData_Mongoose formdata);

protected:
    void run() override;
    // Keep count of sigRecvMessage's listeners: asking Qt takes a lock
    // shared by every object, once per request.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    // Events of the poll loop, all handled on the poll thread by fn().
    enum class MgEvent {
        Accept,    // a connection was accepted; payload none; sender the acceptor
        HttpHdrs,  // a request head is complete; payload HttpHead_MG*; sender the connection's parser
        HttpMsg,   // a whole request is buffered; payload HttpHead_MG*; sender the connection's parser
        Read,      // bytes arrived; payload none; sender the connection's reader
        Wakeup,    // a reply for the connection; payload its outbox entry (reply and request number); sender the outbox, by a post
        Close,     // the connection is closing; payload none; sender the connection
    };

    static void fn(HttpConnection_MG* c, MgEvent ev, void* ev_data);
    // Any thread: ends the current poll slice so the loop sees running_mg.
    void stopPolling();

    // A route as the loop finds it: what the four tables hold for one path,
    // gathered when the engine starts and found by the path's bytes, once
    // per request.
    struct Route
    {
        QString path;
        QByteArray bytes;  // the path in UTF-8
        bool known = false;  // in map_urlfunc
        UrlFunc handler;
        bool cacheFile = false;  // in map_urlfunc_cachefile
        UrlFunc cacheHandler;
        UrlAdmission admission = UrlAdmission::OneAtATime;
        UrlDispatch dispatch = UrlDispatch::Worker;
    };
    // Gathers the tables into routes; only while the engine is stopped.
    void compileRoutes();
    // The route of a request path, null for a path no table holds; `text`
    // gets the path decoded as UTF-8.
    const Route* routeOf(std::string_view uri, QString* text) const;

    enum class Admit {
        Queue,    // accepted: parse and queue it
        Wait,     // a read finding the queue full: it waits on its connection
        Refused,  // answered already
    };
    // The checks of a whole request (queue, same URL, known path); those of
    // its head were made by admitHead, which found the route's admission.
    // `mark` gets the working mark a change was given, else 0.
    Admit preprocessRecvDatas(HttpConnection_MG* c, quint64 connectionId, const QString& uri,
                              UrlAdmission kind, bool known, quint64* mark);
    // Where the reply to the connection's current request goes.
    HttpConnRef_MG replyRef(const HttpConnection_MG* c, bool read) const;
    // Poll thread: queues the waiting reads while the queue has room.
    void admitWaiting();
    // Any thread: has the poll thread run admitWaiting.
    void wakeWaiting();
    // The connection's request, parsed: run on the poll thread or queued.
    void parseAnd2Queue(HttpConnection_MG* c);
    void parseAnd2Queue_CacheFile(HttpConnection_MG* c);
    void startCacheFile(HttpConnection_MG* c);
    void pruneCacheFolder();
    // Queues a record; wakes a worker only when one sleeps and no wake-up is
    // on its way (a woken worker wakes the next while records wait).
    void enqueue(QSharedPointer<CTask_FormData_Mongoose> record, const Route* route,
                 std::shared_ptr<HttpParsed_MG> unparsed = nullptr);
    void onWorkAction();
    // Emits sigRecvMessage and calls the route's handler; a handler that
    // throws gets its request answered with 500.
    void runHandler(const CTask_FormData_Mongoose& record, const Route* route);

    void callback_immediately_503(HttpConnection_MG* c, const char* text);
    void callback_immediately_404(HttpConnection_MG* c);
    void callback_immediately_400(HttpConnection_MG* c, const char* text);
    // `headerLines`: extra lines, each ending in "\r\n".
    void callback_immediately_xxx(HttpConnection_MG* c, int status, const QByteArray& text,
                                  const QByteArray& headerLines = QByteArray());
    // Any thread: puts a reply into the outbox and wakes the poll thread,
    // unless a wake-up is on its way already.
    void handOver(const HttpConnRef_MG& ref, HttpReply_MG reply);
    // Poll thread: every reply of the outbox to its connection, in the order handed over.
    void deliverOutbox();
    void deliverReply(HttpConnection_MG* c, quint64 request, HttpReply_MG& reply);

    // The bytes of the reply finishWorkAction sends for `reply`; the
    // connection is closed after them when closeAfterSend is set.
    static HttpReply_MG composeReply(const CTask_FormData_Mongoose& reply);
    // Status line, one header line, Content-Length and the text.
    static QByteArray immediateReply(int status, const QByteArray& headerLine,
                                     const QByteArray& text);
    // The reason phrase of a status line.
    static QByteArray reasonPhrase(int status);
    // Content-Type of a file name by its suffix, empty when unknown.
    static QString fileType(const QString& fileName);

    static QByteArray Reply_Integrality_Json(const CTask_FormData_Mongoose& reply);
    static QByteArray Reply_Integrality_Empty(const CTask_FormData_Mongoose& reply);
    static QByteArray Reply_Integrality_BinaryStream(const CTask_FormData_Mongoose& reply);
    static QByteArray Reply_Integrality_MultiPart(const CTask_FormData_Mongoose& reply);
    // Empty when the file cannot be read whole.
    static QByteArray Reply_Integrality_File(const CTask_FormData_Mongoose& reply);

    QHostAddress address;
    quint16 port = 65535;
    std::atomic<bool> running_mg{true};
    std::atomic<int> stamp_mg{0};
    std::atomic<bool> _listening{false};
    QSemaphore _listenAttempted;
    // The event manager (poll thread only) and the outbox (any thread, under its own mutex).
    std::unique_ptr<HttpLoop_MG> _loop;

    // A queued request: its record, its route and, until a worker fills the
    // record from it, the request as parsed (the poll thread copies nothing).
    struct QueuedRequest
    {
        QSharedPointer<CTask_FormData_Mongoose> record;
        const Route* route = nullptr;
        std::shared_ptr<HttpParsed_MG> unparsed;
    };
    // Oldest first; its entries live in blocks, not one allocation each.
    std::deque<QueuedRequest> _Queue_RecvDatas;
    // Mirrors of the queue's length and of whether reads wait for room,
    // changed under mutex_queue: a read is admitted without the lock that
    // every connection and worker shares while the queue has room.
    std::atomic<int> _queued{0};
    std::atomic<bool> _readsWaiting{false};
    // Workers waiting on cond_work, and wake-ups sent to them not yet taken;
    // under mutex_queue.
    int _idleWorkers = 0;
    int _wakesPending = 0;
    // Connections (by id) whose read request waits for room in the queue,
    // oldest first; under mutex_queue.
    QList<quint64> _waitingConnections;
    // Gathered from the tables by compileRoutes; read by the poll thread and
    // the workers while the engine runs.
    std::vector<Route> _routes;
    std::unordered_map<std::string_view, const Route*> _routeByBytes;
    QHash<QString, const Route*> _routeByText;
    // Poll thread: the record of a request handled there, reused.
    QSharedPointer<CTask_FormData_Mongoose> _pollRecord;
    bool _pollRecordBusy = false;
    // The "[MG_RECV]" line of every request, through a buffer.
    std::unique_ptr<HttpRecvLog_MG> _recvLog;
    // Written only while the engine is stopped.
    enum class Auth { None, Token, RefuseAll };
    Auth _auth = Auth::None;
    QByteArray _bearerToken;
    QStringList _hostNames;
    // Poll thread: the head-time checks of a request, before any byte of its
    // body is taken; false when it was answered.
    bool admitHead(HttpConnection_MG* c, const HttpHead_MG& head);
    std::atomic<int> limit_max_recvdatas{kDefaultMaxRecvDatas};
    std::atomic<bool> limit_onlyurl{true};
    QString cachefile_path;
    QMutex _cacheMutex;  // guards cachefile_path

    // Poll thread: one look at every connection's deadline, and the log line
    // of the closures (at most one per kLimitLogMs).
    void sweepConnections();
    // At the cap: closes one connection to make room for a newcomer from
    // `ip` (one that has sent its last answer, else the one longest without
    // a byte in or out); when every place holds a request waiting for its
    // answer, the address holding most gives way (giveWay), if it holds at
    // least two places more than the newcomer's. False when none gives way.
    bool makeRoom(const QString& ip);
    // At the cap of one address: closes one of its connections that has sent
    // its last answer or is idle, else gives way one of its reads waiting
    // beyond awaitedPerAddress; false when none is.
    bool makeRoomFor(const QString& ip);
    // A read of `ip` waiting for its answer, of those beyond its oldest
    // awaitedPerAddress (of all, when it has no more): the newest still in
    // the queue (its slot goes to the newcomer), else the newest waiting for
    // room, else the newest with a handler; null when it has none. With
    // `beyond`, only when it has more than awaitedPerAddress.
    std::shared_ptr<HttpConnection_MG> newestAwaitedRead(const QString& ip, bool beyond);
    // Answers that read 503 and ends its connection; its request leaves the
    // queue, or is marked abandoned when a handler has it.
    void giveWay(HttpConnection_MG* c);
    // Poll thread: a handler holds the request of connection `id`, whose
    // client is gone (dropIfAbandoned). Any thread: an answer for `id` came.
    void markAbandoned(quint64 id);
    void forgetAbandoned(quint64 id);
    // Marks kept at most; only a handler that never answers leaves one behind.
    static constexpr int kMaxAbandoned = 4096;
    QMutex _abandonedMutex;
    QSet<quint64> _abandoned;  // connection ids, under _abandonedMutex
    std::atomic<int> _abandonedCount{0};
    qint64 _abandonedFullLogged = 0;  // under _abandonedMutex
    void countLimitClosure(std::atomic<quint64>& counter);
    void logLimitClosures();
    static constexpr qint64 kLimitLogMs = 10000;

    mutable QMutex _limitsMutex;
    HttpLimits_MG _limits;  // guarded by _limitsMutex; run() takes a copy
    std::atomic<quint64> _closedHead{0};
    std::atomic<quint64> _closedBody{0};
    std::atomic<quint64> _closedIdle{0};
    std::atomic<quint64> _closedWrite{0};
    std::atomic<quint64> _closedOverCap{0};
    std::atomic<quint64> _closedPerAddress{0};
    std::atomic<quint64> _closedReplies{0};
    // Mirrors of the poll thread's unsent reply bytes, of its limits and of
    // what each address holding unsent replies holds; and the bytes of
    // replies in the outbox. For replyRoom, off the poll thread.
    void showReplyHolder(const QString& ip, qint64 bytes);
    std::atomic<qint64> _replyHeldShown{0};
    std::atomic<qint64> _replyInFlight{0};
    QMutex _replyHoldersMutex;
    QHash<QString, qint64> _replyHolders;  // under _replyHoldersMutex
    HttpLimits_MG _replyLimitsShown;       // under _replyHoldersMutex
    std::atomic<int> _connectionCount{0};

    std::atomic<bool> running_work{true};
    std::atomic<bool> _anyWorkingUrl{false};
    std::atomic<int> _recvListeners{0};
    QSharedPointer<QThreadPool> pool_work;
    QList<QFuture<void>> list_future_work;
    QWaitCondition cond_work;

    friend class HttpConnection_MG;
};
