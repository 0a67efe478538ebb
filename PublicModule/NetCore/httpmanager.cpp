/*
 * Base dispatcher for the business classes on the TCP stack. It keeps one reactor behind a
 * mutex-guarded shared pointer and, on startReactor, wires the reactor's request and response
 * signals to URL-handler lookup on threads chosen by the mode. In mode 3, requests go into a
 * locked queue drained by pooled worker threads, each running its own event loop. Requests for
 * URLs without a handler get an immediate 404 reply, and in mode 4 a URL whose handler is running
 * gets 503; both go back through sendAsync. stopReactor or a restart first stops the worker loops
 * before the old reactor is released.
 */
#include "httpmanager.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QVariant>

#include "tcpreactor.h"

Q_LOGGING_CATEGORY(lcNetCoreDispatch, "quarnel.netcore.dispatch")

namespace {

// The last reference to a reactor may be dropped by a sender on another
// thread (or by a handler on the reactor's own thread); the reactor still has
// to die on the thread that owns it, where its timers live.
void releaseReactor(QVXC::TcpReactor* reactor)
{
    // deleteLater leaves the deletion to the event loop of the reactor's own thread.
    if (reactor->thread() == QThread::currentThread())
        delete reactor;
    else
        reactor->deleteLater();
}

// "usetime_ms" and "packs" of a received task; -1 each without a record.
void timingFigures(const CTask_FormData& task, bool* found, qint64* usetime, qint64* packs)
{
    const QList<TcpTsk_Info> infos = task.tskInfos();
    *found = !infos.isEmpty();
    *usetime = -1;
    *packs = -1;
    if (!*found)
        return;
    // Only the first info is read. A missing key reads as 0, so a create time of 1000 and a finish
    // time of 1250 give usetime 250.
    const QMap<QString, QVariant> report = infos.first().getReportParam();
    *usetime = report.value(QStringLiteral("_tsk_finishrecv_timing")).toLongLong()
               - report.value(QStringLiteral("_tsk_create_timing")).toLongLong();
    *packs = report.value(QStringLiteral("_tsk_recv_times")).toLongLong();
}

void logRequestTiming(const char* tag, const CTask_FormData& task)
{
    // Skips collecting timing figures when info logging is off.
    if (!lcNetCoreDispatch().isInfoEnabled())
        return;
    bool found = false;
    qint64 usetime = -1;
    qint64 packs = -1;
    timingFigures(task, &found, &usetime, &packs);
    if (found)
        qCInfo(lcNetCoreDispatch).noquote() << tag << task.url << "usetime_ms:" << usetime << "packs:" << packs;
}

}  // namespace

HttpManager::HttpManager(QVXT_TYPE type) : type_(type), workPool_(new QThreadPool)
{
    // The pool size also sets how many worker loops mode 3 starts: one per thread, so three.
    workPool_->setMaxThreadCount(3);
    // Requests cross to this object's thread by queued calls carrying the record.
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
}

HttpManager::~HttpManager()
{
    stopReactor();
}

void HttpManager::stopReactor()
{
    QSharedPointer<QVXC::TcpReactor> reactor = takeReactor();
    // Cuts off signals to this object before the worker loops stop and the reactor is released.
    if (reactor)
        reactor->disconnect(this);
    // The worker loops end only on readyToClose; the pool waits for them.
    Reload_Future_Workfunc(true);
    // Deletes the reactor only if no sendAsync caller still holds a copy.
    reactor.reset();
}

QSharedPointer<QVXC::TcpReactor> HttpManager::takeReactor()
{
    QMutexLocker locker(&reactorMutex_);
    QSharedPointer<QVXC::TcpReactor> reactor;
    reactor.swap(reactor_);
    return reactor;
}

QSharedPointer<QVXC::TcpReactor> HttpManager::reactor() const
{
    QMutexLocker locker(&reactorMutex_);
    return reactor_;
}

bool HttpManager::startReactor(QHostAddress const& address, unsigned short port, int mode)
{
    QSharedPointer<QVXC::TcpReactor> previous = takeReactor();
    if (previous) {
        previous->disconnect(this);
        // Unless a sender still holds it, this deletes it: its connection
        // is closed before the new reactor connects.
        previous.reset();
    }

    QSharedPointer<QVXC::TcpReactor> reactor;
    if (type_ == QVXT_CLIENT)
        reactor = QSharedPointer<QVXC::TcpReactor>(new QVXC::TcpCliReactor, releaseReactor);
    else if (type_ == QVXT_SERVER)
        reactor = QSharedPointer<QVXC::TcpReactor>(new QVXC::TcpServReactor, releaseReactor);
    // A type that is neither client nor server fails here, after the previous reactor has already
    // been dropped.
    if (!reactor)
        return false;

    const QString name = property("name").toString();
    if (!name.isEmpty())
        reactor->setProperty("name", name);

    reactor->blockAllRecvSIG();
    // Stops worker loops left from an earlier mode; only mode 3 starts them again.
    Reload_Future_Workfunc(true);

    QVXC::TcpReactor* r = reactor.data();
    switch (mode) {
    case 1:
        connect(r, &QVXC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::QueuedConnection);
        connect(r, &QVXC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest, Qt::QueuedConnection);
        break;
    case 2:
        connect(r, &QVXC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::QueuedConnection);
        connect(r, &QVXC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest, Qt::DirectConnection);
        break;
    case 3:
        // A direct connection: queueRequest runs on the reactor's emitting thread, and the queue
        // takes its own lock.
        connect(
            r, &QVXC::TcpReactor::sigRequest, this, [this](CTask_FormData task) { queueRequest(task); },
            Qt::DirectConnection);
        Reload_Future_Workfunc(false);
        break;
    case 4:
        connect(r, &QVXC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::DirectConnection);
        connect(r, &QVXC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest_Pre_ThreadMold2,
                Qt::DirectConnection);
        break;
    default:
        break;
    }

    {
        // Stored only after the connections are made, so reactor() never hands out one that is not
        // yet wired.
        QMutexLocker locker(&reactorMutex_);
        reactor_ = reactor;
    }
    // The reactor stays stored even when reAction returns false.
    return reactor->reAction(address, port);
}

void HttpManager::sendAsync(CTask_FormData const& task)
{
    // A strong reference: startReactor on another thread may replace the
    // reactor meanwhile, and this one must live until the post is done.
    const QSharedPointer<QVXC::TcpReactor> reactor = this->reactor();
    if (reactor)
        reactor->post_async(task);
}

void HttpManager::callback_immediately(CTask_FormData const& request, int status, QString msg)
{
    CTask_FormData reply;
    reply.uuid = request.uuid;
    reply.target_session = request.target_session;
    reply.json = QJsonObject();
    reply.status = status;
    // An empty msg leaves the reply's own msg value as it is.
    if (!msg.isEmpty())
        reply.msg = msg;
    sendAsync(reply);
}

void HttpManager::Reload_Future_Workfunc(bool stopOnly)
{
    // Flag first, then signal: loops already in exec get a queued quit, and loops not yet there
    // see the flag.
    workStop_.storeRelease(1);
    emit readyToClose();
    for (QFuture<void>& future : workFutures_)
        future.waitForFinished();
    workFutures_.clear();
    if (stopOnly)
        return;

    workStop_.storeRelease(0);
    const int count = workPool_->maxThreadCount();
    // Each loop holds one pool thread until it is stopped.
    for (int i = 0; i < count; ++i)
        workFutures_.append(QtConcurrent::run(workPool_.data(), [this] { workerLoop(); }));
}

void HttpManager::workerLoop()
{
    QEventLoop loop;
    // Queued connections deliver signals from any thread into this worker's own event loop.
    const QMetaObject::Connection quit =
        connect(this, &HttpManager::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const QMetaObject::Connection wake =
        connect(this, &HttpManager::new_message_arrive, &loop, [this] { workerStep(); }, Qt::QueuedConnection);
    // Listening first, then the flag: a stop requested before the connection
    // shows here, one requested after it arrives as a queued quit.
    if (!workStop_.loadAcquire()) {
        // A request queued before this loop listened would wait for the next one.
        workerStep();
        loop.exec();
    }
    disconnect(quit);
    disconnect(wake);
}

void HttpManager::queueRequest(CTask_FormData task)
{
    {
        QMutexLocker locker(&mutex_);
        taskQueue_.append(task);
    }
    emit new_message_arrive();
}

void HttpManager::workerStep()
{
    QMutexLocker locker(&mutex_);
    if (taskQueue_.isEmpty())
        return;
    const CTask_FormData task(taskQueue_.takeFirst());
    // Unlocked before the handler runs, so other workers can take tasks and handlers can queue
    // more.
    locker.unlock();

    bool found = false;
    qint64 usetime = -1;
    qint64 packs = -1;
    timingFigures(task, &found, &usetime, &packs);
    // Logged even without a timing record; usetime and packs then show -1.
    qCInfo(lcNetCoreDispatch).noquote() << "[Short_RCV] *********************************" << task.url
                                        << "usetime_ms:" << usetime << "packs:" << packs;

    const auto handler = urlHandlers_.constFind(task.url);
    if (handler != urlHandlers_.constEnd())
        handler.value()(task);
    else
        callback_immediately(task, 404, QString());
}

void HttpManager::SlotRecvResponse(CTask_FormData task, bool stashed)
{
    // Only stashed responses are dispatched; the others are dropped.
    if (!stashed)
        return;
    const QList<TcpTsk_Info> infos = task.tskInfos();
    if (infos.isEmpty())
        return;
    // The record carries the URL of the request this response answers.
    const auto handler = urlHandlers_.constFind(infos.first().url);
    // Responses whose URL has no handler are dropped without a reply.
    if (handler != urlHandlers_.constEnd())
        handler.value()(task);
}

void HttpManager::SlotRecvRequest(CTask_FormData task)
{
    logRequestTiming("[Short_RCV][SlotRecvRequest] **********************", task);
    const auto handler = urlHandlers_.constFind(task.url);
    if (handler != urlHandlers_.constEnd()) {
        handler.value()(task);
        return;
    }
    callback_immediately(task, 404, QString());
    qCInfo(lcNetCoreDispatch) << "SlotRecvRequest" << "404 Not Found";
}

void HttpManager::SlotRecvRequest_Pre_ThreadMold2(CTask_FormData task)
{
    logRequestTiming("[Short_RCV][SlotRecvRequest] **********************", task);
    // Runs directly on the reactor thread; unknown URLs are answered there without crossing
    // threads.
    if (!urlHandlers_.contains(task.url)) {
        callback_immediately(task, 404, QString());
        qCInfo(lcNetCoreDispatch) << "SlotRecvRequest_Pre_ThreadMold2" << "404 Not Found";
        return;
    }
    bool busy = false;
    {
        QMutexLocker locker(&mutex_);
        busy = workingUrls_.contains(task.url);
    }
    if (busy) {
        callback_immediately(task, 503, QString());
        qCInfo(lcNetCoreDispatch) << "SlotRecvRequest_Pre_ThreadMold2" << "503  Service Unavailable";
        return;
    }
    // The handler itself runs on this object's thread through the queued invocation.
    QMetaObject::invokeMethod(this, "SlotRecvRequest_ThreadMold2", Qt::QueuedConnection,
                              Q_ARG(CTask_FormData, task));
}

void HttpManager::SlotRecvRequest_ThreadMold2(CTask_FormData task)
{
    const auto handler = urlHandlers_.constFind(task.url);
    if (handler == urlHandlers_.constEnd())
        return;
    {
        QMutexLocker locker(&mutex_);
        // The URL stays marked while the handler runs, so mode-4 requests for it meanwhile get
        // 503.
        workingUrls_.append(task.url);
    }
    handler.value()(task);
    QMutexLocker locker(&mutex_);
    // removeOne drops a single occurrence, so a URL marked twice stays busy until both handlers
    // finish.
    workingUrls_.removeOne(task.url);
}
