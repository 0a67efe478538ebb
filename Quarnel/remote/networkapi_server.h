#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtNetwork/QNetworkRequest>

#include "httpbusiness_mg.h"
#include "networkapi_readturns.h"

class NetworkHubApi;
class QEventLoop;
class QThread;
class StationSettings;

// One live subscriber of a push topic.
struct Skt_Session
{
    QString ip;
    int port = 0;
};

// The station's HTTP JSON API. Routes live under "/v18/http/"; each is a
// handler slot plus a "WITH_REGISTER_" slot that registers it with its frame
// flags. The frame runs before every handler: it hops to the server's thread
// (the GUI thread) where the flags say so, holds the working-URL guard while a
// route that changes the station works, and refuses the request when there is
// no hub or the API is switched off. Reads are served side by side; a route
// that changes the station takes only a JSON POST, one at a time.
class NetWorkApi_Server : public HttpBusiness_MG
{
    Q_OBJECT

public:
    enum RouteFlag : unsigned {
        // The handler reads station state: it continues on the server's thread.
        RouteOnGuiThread = 0x1,
        // Refused with 403 while there is no hub or the API is switched off.
        RouteNeedsApi = 0x2,
        // Changes the station: POST with a JSON body only, one in flight from
        // admission to answer, no access-control headers.
        RouteChangesStation = 0x4,
        // Answers on the poll thread from the station-state snapshot the
        // server's thread publishes (publishStationState) while that thread
        // runs its event loop, else continues there; the handler itself
        // refuses, by the snapshot, while there is no hub or the API is off.
        RouteFromSnapshot = 0x8,
    };
    // Routes that read the station's state.
    static constexpr unsigned kStationRoute = RouteOnGuiThread | RouteNeedsApi;
    // Routes that change it: counters, clock, project, subscriptions.
    static constexpr unsigned kStationChange = kStationRoute | RouteChangesStation;
    // get_project_list: on the worker thread. Also refused while the API is
    // off, like every other route.
    static constexpr unsigned kProjectRoute = RouteNeedsApi;
    // get_product_infos: state the server's thread publishes after each change.
    static constexpr unsigned kSnapshotRoute = RouteNeedsApi | RouteFromSnapshot;

    // The texts of the frame's refusals, status 403.
    static const char* const kNoHubText;
    static const char* const kApiOffText;

    // One queued push.
    struct sRequestContent
    {
        QNetworkRequest request;
        QByteArray body;
    };
    // One saved result picture to push.
    struct sRequestPictureInfo
    {
        int camera_index = 0;
        int detect_index = 0;
        bool camera_result = false;  // true: OK
        QString picture_path;
        QString business_id;  // the cycle the picture belongs to
    };

    // Pushes waiting for one subscriber; beyond them its newest are dropped
    // (and logged). Every subscriber (address and port) has a lane of its
    // own: its queue and its one push in flight, so a subscriber that does
    // not answer costs only its own pushes.
    static constexpr int kMaxQueuedPushes = 10;
    // Subscriptions kept in all, and per address that asked for them: an
    // address's newer subscriptions take the place of its own older ones,
    // never of another's.
    static constexpr int kMaxSubscriptions = 10;
    static constexpr int kMaxSubscriptionsPerAddress = 4;
    static constexpr qint64 kSubscriptionLifeMs = 3600000;
    static constexpr int kResultPushDelayMs = 100;
    // How long a lane waits for its subscriber's answer; a push still
    // running then is aborted.
    static constexpr int kPushWaitMs = 1200;
    // Threads of the pool record searches and production counts wait on.
    static constexpr int kReadThreads = 2;
    // Threads that read result pictures for get_detected_picture: a cold
    // read never holds up the screen, nor waits behind a record search.
    static constexpr int kPictureThreads = 2;
    // The answer of set_localclock when the system clock took the time but
    // the hardware clock did not: the time is lost at the next start.
    static const char* const kClockNotSavedText;

    // `context` is the network hub that builds the server; may be null.
    NetWorkApi_Server(HttpBusiness_MG_Config config, NetworkHubApi* context,
                      QObject* parent = nullptr);
    ~NetWorkApi_Server() override;

    // Address and port of the station settings, 50 queued requests, the
    // cache folder in the program folder. The token is set apart (bearer_token).
    static HttpBusiness_MG_Config configFromSettings(const StationSettings& settings);

    // Starts or restarts the server, reloads the subscribers from
    // "subscriber.ini" in the hub's workspace and (re)starts the publisher.
    // Without a hub it only logs. False when it is not listening afterwards.
    bool init();

    // The live subscribers of `topic` (exact match); drops expired entries.
    QList<Skt_Session> getSubscriber_FromTopic(const QString& topic);
    // A cycle closed: the result push goes out 100 ms later; cycles closing
    // meanwhile add no second push.
    void finish_PeriodRecord();
    // Queues the result push of the hub's last detection.
    void send_detected_info();
    void send_detected_info_delay(int delayMs);
    // Queues the push of one saved picture. Any thread.
    void send_picture_result(sRequestPictureInfo info);

    // Whether pushes may go to `subscriber` for a subscription asked from
    // `requester`: a plain IPv4 unicast address; loopback only when the
    // request itself came from this machine's loopback, so no outside host
    // can aim the station's pushes at its own services.
    static bool pushableAddress(const QString& subscriber, const QString& requester);
    // The keys of a subscriber_baseinfo body asked from `requester` that can
    // stay under its cap, oldest first (later elements are newer). Elements
    // without a pushable address, with a port outside 1-65535 or without a
    // push topic are skipped.
    static QStringList newestSubscriptions(const QJsonObject& body, const QString& requester);
    // Adds or renews `fresh`, asked from `requester`, at `nowMs` in `times`
    // (key -> last subscription) and `owners` (key -> the address that first
    // asked for it). A key another address owns is renewed and stays
    // theirs. The requester's own oldest go beyond
    // kMaxSubscriptionsPerAddress and kMaxSubscriptions; a fresh key of a
    // requester with none to give up is not taken beyond
    // kMaxSubscriptions. Returns the fresh keys not taken.
    static QStringList keepNewestSubscriptions(QVariantMap* times, QVariantMap* owners,
                                               const QStringList& fresh, const QString& requester,
                                               qint64 nowMs);
    // Drops the oldest entries beyond the caps, per owner and in all (a file
    // from before them may hold more); an entry without owner is its
    // subscriber's own.
    static void trimSubscriptions(QVariantMap* times, QVariantMap* owners);
    // The subscribers of `topic` in `map` at `nowMs`; expired entries are removed.
    static QList<Skt_Session> liveSubscribers(QVariantMap* map, const QString& topic, qint64 nowMs);

    // Longest record search, in days, and most rows in its answer (one more
    // row adds "truncated": true to the answer).
    static constexpr qint64 kMaxRecordDays = 366;
    static constexpr int kMaxRecordRows = 10000;

    // Number of pushes waiting in all lanes, and their body bytes.
    int queuedPushes() const;
    qint64 queuedPushBytes() const;
    // Pushes waiting for one subscriber (address and port).
    int queuedPushes(const QString& ip, int port) const;
    // Pushes sent and not yet ended, and the body bytes they hold.
    int pushesInFlight() const { return _pushesAlive; }
    qint64 pushBytesInFlight() const { return _pushBytesAlive; }
    // The wait for a subscriber's answer (kPushWaitMs unless a test shortens it).
    void setPushWait(int ms);
    // Record searches and production counts waiting for a read thread.
    int readsWaiting() const { return _readTurns.waiting(); }

    // A reply record for `request`: defaults, the request's connection and
    // names (inherit), and the device identity as Device-ID.
    CTask_FormData_Mongoose callback_inherit(const CTask_FormData_Mongoose& request) const;

    // On the server's thread: makes the station-state snapshot again when
    // what it reports has changed. Runs by itself before each event of that
    // thread and whenever its event loop wakes or is about to wait, so an
    // answer from it never shows the state from before a finished event.
    void publishStationState();
    // {"errorstring": text}: how a route tells a client its request was refused.
    static QJsonObject errorObject(const QString& text);

public slots:
    // Station state (networkapi_server_state.cpp).
    void httpapi__get_product_infos(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__get_product_infos();
    void httpapi__get_production_count_bytime(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__get_production_count_bytime();
    void httpapi__get_last_detailinfo(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__get_last_detailinfo();
    void httpapi__get_detected_picture(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__get_detected_picture();
    // Records, counters and clock (networkapi_server_records.cpp).
    void httpapi__get_records(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__get_records();
    void httpapi__set_clear_curcount(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__set_clear_curcount();
    void httpapi__set_localclock(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__set_localclock();
    // Projects (networkapi_server_projects.cpp).
    void httpapi__get_project_list(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__get_project_list();
    void httpapi__change_project(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__change_project();
    // Subscriptions.
    void httpapi__subscriber_baseinfo(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_httpapi__subscriber_baseinfo();

protected:
    // Before each event of the server's thread (when that is the
    // application's): the snapshot follows the event before it.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Registers `handler` of the most derived server class under `path`.
    template <class Server>
    void registerRoute(const QString& path, void (Server::*handler)(const CTask_FormData_Mongoose&),
                       unsigned flags)
    {
        Server* self = static_cast<Server*>(this);
        insertRoute(path, flags,
                    [self, handler](const CTask_FormData_Mongoose& request) { (self->*handler)(request); });
    }

private:
    using RouteWork = std::function<void(const CTask_FormData_Mongoose&)>;
    using SharedWork = std::shared_ptr<const RouteWork>;

    void insertRoute(const QString& path, unsigned flags, RouteWork work);
    void enterRoute(unsigned flags, const SharedWork& work, const CTask_FormData_Mongoose& request);
    // On the server's thread: every request that waits for it, in arrival order.
    void serveWaitingRoutes();

    // What get_product_infos reports; the same inputs give the same answer.
    struct ProductInfoInputs
    {
        int cameraCount = 0;
        int runStatus = 0;
        int detectStatus = 0;
        int detectAll = 0;
        int detectNg = 0;
        int allDetail[8] = {};
        int ngDetail[8] = {};
        QString deviceSn;
        QString deviceId;
        bool operator==(const ProductInfoInputs& other) const;
    };
    ProductInfoInputs productInfoInputs() const;
    // The envelope of the answer for `inputs`, made again only when they changed.
    const QByteArray& productInfoEnvelope(const ProductInfoInputs& inputs);

    // What the snapshot routes answer with: the frame's two refusals and
    // get_product_infos's answer as bytes, but for each request's own agent.
    struct StationSnapshot
    {
        // The server's thread ran its event loop when it made the snapshot:
        // then every change comes within one of its events and is published
        // before the next. Outside its loop (start-up, code that drives the
        // state directly) a change may come at any moment: the request
        // continues on that thread instead.
        bool live = false;
        bool hub = false;
        bool apiOn = false;
        ProductInfoInputs inputs;
        HttpPresetReply_MG productInfos;
    };
    // Any thread: the snapshot published last (never null).
    std::shared_ptr<const StationSnapshot> stationSnapshot() const;
    // Server's thread: publishes `snapshot`.
    void storeStationSnapshot(std::shared_ptr<const StationSnapshot> snapshot);
    // Hooks publishStationState on the server's thread (its event loop and,
    // when it is the application's, its events).
    void watchStationState();

    // A record search on its own connection to `database`; the answer object.
    static QJsonObject searchRecords(const QString& database, const QString& statement,
                                     const QVariantList& values);

    class PushPublisher;
    friend class PushPublisher;
    // One subscriber's pushes waiting to go, under queueLock.
    struct PushLane
    {
        QString ip;
        int port = 0;
        QList<sRequestContent> queue;
        int dropped = 0;  // since the last push that went out
    };

    // Queues one push in the subscriber's lane unless kMaxQueuedPushes wait
    // there already.
    void enqueue(const Skt_Session& to, const QNetworkRequest& request, const QByteArray& body);
    // The publisher thread: every lane's pushes, each lane one at a time.
    void do_publish_thread();
    void stopPublisher();
    // What "subscriber.ini" gets, numbered in the order the list changed.
    struct SubscriberCopy
    {
        quint64 number = 0;
        QString file;
        QVariantMap times;
        QVariantMap owners;
    };
    // With subscriberLock held: the live subscribers of `topic`; expired
    // entries go, and `dropped` tells whether any did.
    QList<Skt_Session> subscribersLocked(const QString& topic, bool* dropped);
    // With subscriberLock held: the list as it is now, for the file.
    SubscriberCopy copySubscribersLocked();
    // Without subscriberLock, so nobody waits for the disk to read the
    // list: writes `copy` unless a newer one is written already, one write
    // at a time, so the file ends with the newest list.
    void writeSubscribers(const SubscriberCopy& copy);
    // The same on the subscriber writer's thread.
    void writeSubscribersLater(const SubscriberCopy& copy);
    // The file of the subscriptions in the hub's workspace.
    QString subscriberFile() const;

    NetworkHubApi* context;
    // Requests waiting for the server's thread, and whether a call is on its
    // way there to serve them: one call serves all that gathered meanwhile.
    struct WaitingRoute
    {
        unsigned flags;
        SharedWork work;
        CTask_FormData_Mongoose request;
    };
    QMutex _waitingLock;
    std::vector<WaitingRoute> _waitingRoutes;
    bool _waitingPosted = false;
    // Server's thread only.
    std::unique_ptr<ProductInfoInputs> _productInfoInputs;
    QByteArray _productInfoEnvelope;
    // Written by the server's thread, read by any (std::atomic_load/store,
    // which take a lock: readers keep the one they took while the number
    // below, new for each snapshot of any server, stays the same).
    std::shared_ptr<const StationSnapshot> _stationSnapshot;
    std::atomic<quint64> _stationSnapshotNumber{0};
    // Server's thread only: the snapshot it published last.
    std::shared_ptr<const StationSnapshot> _publishedSnapshot;
    bool _watchingStationState = false;
    std::unique_ptr<QThread> publisher;
    // Guards the lanes and the publisher's registration (below).
    mutable QMutex queueLock;
    bool publisherRunning = true;
    std::map<QString, PushLane> requestQueue;  // by "address:port"
    PushPublisher* _publisherObject = nullptr;
    QEventLoop* _publisherLoop = nullptr;
    bool _pumpPosted = false;
    // "subscriber.ini"; empty before init. Each save opens it on the saving
    // thread, so a save needs no event loop of a given thread.
    QString subscriberSettings;
    QVariantMap subscriberMap;
    // Key -> the address that asked for it ("subscriber_owners" in the file).
    QVariantMap _subscriberOwners;
    QTimer pushTimer;
    QMutex subscriberLock;
    quint64 _subscriberChanges = 0;  // under subscriberLock
    // Held while "subscriber.ini" is written; the number written last.
    QMutex _subscriberFileLock;
    quint64 _subscriberWritten = 0;
    // Writes the file for the threads that must not wait for the disk (the
    // GUI thread's pushes, the image saver's).
    QThreadPool _subscriberWriter;
    std::atomic<int> _pushWaitMs{kPushWaitMs};
    // Record searches and production counts: a day's walk never waits
    // behind the global pool's jobs, nor they behind it.
    QThreadPool _readPool;
    // They go to _readPool by peer address in turn.
    NetworkApiReadTurns _readTurns{&_readPool};
    QThreadPool _picturePool;
    std::atomic<int> _pushesAlive{0};
    std::atomic<qint64> _pushBytesAlive{0};
};
