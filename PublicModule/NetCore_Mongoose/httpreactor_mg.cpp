// Request records, the queue and its workers, and the cache folder of
// HttpReactor_MG. The poll loop and the connections are in
// httpreactor_mg_loop.cpp, admission and the budgets in
// httpreactor_mg_budget.cpp, the reply writers in httpreactor_mg_reply.cpp.
#include "httpreactor_mg.h"

#include <cstring>
#include <exception>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureInterface>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QMetaMethod>
#include <QtCore/QMutexLocker>
#include <QtCore/QSet>

#include "httplock_mg.h"
#include "httprecvlog_mg.h"
#include "httpcontenttype.h"
#include "publictools.h"

Q_LOGGING_CATEGORY(lcNetCoreMongoose, "quarnel.netcore.mongoose")

namespace {

// Removes everything inside `folder`, never the folder itself and never what
// a link inside it points to.
void emptyFolder(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

}  // namespace

bool HttpReactor_MG::jsonHasDuplicateKeys(const QByteArray& text)
{
    return jsonHasRepeatedKey(text);
}

bool HttpReactor_MG::parseJsonObject(const QByteArray& text, QJsonObject* object, QString* error)
{
    *object = QJsonObject();
    // Qt 5.15's parser loses memory when a repeated key replaces an object or
    // an array; such texts never reach it.
    if (jsonHasDuplicateKeys(text)) {
        *error = QStringLiteral("duplicate key");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = parseJson(text, &parseError);
    if (doc.isNull() || parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return false;
    }
    *object = doc.object();
    return true;
}

// ---- settings -----------------------------------------------------------------

void HttpReactor_MG::set_limit_max_recvdatas(int limit)
{
    limit_max_recvdatas = limit;
}

int HttpReactor_MG::get_limit_max_recvdatas() const
{
    return limit_max_recvdatas;
}

void HttpReactor_MG::set_limit_onlyurl(bool on)
{
    limit_onlyurl = on;
}

bool HttpReactor_MG::get_limit_onlyurl() const
{
    return limit_onlyurl;
}

bool HttpReactor_MG::isRunning_mg() const
{
    return isRunning() && _listening && curtime_qint64_2_int() - stamp_mg <= kAliveTicks;
}

int HttpReactor_MG::queuedCount()
{
    QMutexLocker lock(&mutex_queue);
    return int(_Queue_RecvDatas.size());
}

// ---- start and stop -----------------------------------------------------------

void HttpReactor_MG::stopEngine()
{
    running_mg = false;
    if (isRunning()) {
        stopPolling();
        quit();
        wait();
    }
    _listening = false;

    {
        QMutexLocker lock(&mutex_queue);
        running_work = false;
        cond_work.wakeAll();
    }
    for (QFuture<void>& future : list_future_work)
        future.waitForFinished();
    list_future_work.clear();

    // The lines of the requests served so far reach the log now.
    if (_recvLog)
        _recvLog->flush();

    QMutexLocker lock(&mutex_queue);
    // Their clients get no reply: the poll thread closed their connections.
    _Queue_RecvDatas.clear();
    _queued.store(0, std::memory_order_relaxed);
    _waitingConnections.clear();
    _readsWaiting.store(false, std::memory_order_relaxed);
    _idleWorkers = 0;
    _wakesPending = 0;
    list_workingurl.clear();
    workingUrlMarks.clear();
    // Answers of this run's requests end no mark of the next.
    ++workingRun;
    workingUrlsChanged();
}

bool HttpReactor_MG::reAction(const QHostAddress& address, quint16 port)
{
    stopEngine();

    this->address = address;
    this->port = port;
    compileRoutes();
    if (!_recvLog)
        _recvLog = std::make_unique<HttpRecvLog_MG>();
    running_mg = true;
    start(QThread::InheritPriority);
    _listenAttempted.acquire();

    running_work = true;
    for (int i = 0; i < pool_work->maxThreadCount(); ++i) {
        QFutureInterface<void> done;
        done.reportStarted();
        list_future_work.append(done.future());
        pool_work->start([this, done]() mutable {
            onWorkAction();
            done.reportFinished();
        });
    }
    return _listening;
}

// ---- admission, records and the queue -------------------------------------------

bool HttpReactor_MG::bearerMatches(const QByteArray& authorization, const QByteArray& token)
{
    static const QByteArray scheme = QByteArrayLiteral("bearer ");
    if (token.isEmpty() || authorization.size() <= scheme.size() ||
        qstrnicmp(authorization.constData(), scheme.constData(), uint(scheme.size())) != 0)
        return false;
    int start = scheme.size();
    while (start < authorization.size() && authorization.at(start) == ' ')
        ++start;
    const char* given = authorization.constData() + start;
    const int givenSize = authorization.size() - start;
    unsigned diff = unsigned(givenSize ^ token.size());
    for (int i = 0; i < token.size(); ++i)
        diff |= unsigned(uchar(token.at(i)) ^ uchar(i < givenSize ? given[i] : 0));
    return diff == 0;
}

bool HttpReactor_MG::isUsableBearerToken(const QByteArray& token)
{
    if (token.size() < kMinTokenSize)
        return false;
    int end = token.size();
    while (end > 0 && token.at(end - 1) == '=')
        --end;
    if (end == 0)
        return false;
    for (int i = 0; i < end; ++i) {
        const char ch = token.at(i);
        const bool allowed = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                             (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                             ch == '~' || ch == '+' || ch == '/';
        if (!allowed)
            return false;
    }
    return true;
}

void HttpReactor_MG::set_bearer_token(const QByteArray& token)
{
    _bearerToken = token;
    if (token.isEmpty()) {
        _auth = Auth::None;
    } else if (isUsableBearerToken(token)) {
        _auth = Auth::Token;
    } else {
        // A token the clients could not send as it was meant must not open the
        // station, nor be taken in part: nobody gets in until it is mended.
        _auth = Auth::RefuseAll;
        qCWarning(lcNetCoreMongoose).noquote()
            << "[NT_MONGOOSE]"
            << QStringLiteral("the bearer token set is not usable: it must be one word of at least %1 "
                              "letters, digits or -._~+/ with = only at its end; every request is "
                              "answered 401 until it is mended")
                   .arg(kMinTokenSize);
    }
}

namespace {

QByteArray trimmedLower(const QByteArray& text)
{
    return text.trimmed().toLower();
}

}  // namespace

QByteArray HttpReactor_MG::contentTypeOf(const HttpMessage_MG& message)
{
    return message.header(QByteArrayLiteral("Content-Type"));
}

void HttpReactor_MG::set_host_names(const QStringList& names)
{
    _hostNames = names;
}

bool HttpReactor_MG::addressedToStation(const QByteArray& host, const QByteArray& origin,
                                        const QHostAddress& local, const QList<QHostAddress>& addresses,
                                        const QStringList& names)
{
    const QByteArray hostValue = host.trimmed();
    // A web page always sends both; a page of another origin names itself in Origin.
    if (!origin.isNull() &&
        trimmedLower(origin) != "http://" + hostValue.toLower())
        return false;
    if (hostValue.isEmpty())
        return host.isNull();  // no Host at all: no browser sent it
    QByteArray name = hostValue;
    if (name.startsWith('[')) {
        const int close = name.indexOf(']');
        if (close < 0)
            return false;
        name = name.mid(1, close - 1);
    } else if (name.count(':') == 1) {
        name = name.left(name.indexOf(':'));
    }
    name = name.toLower();
    if (name.endsWith('.'))
        name.chop(1);
    QHostAddress address;
    if (address.setAddress(QString::fromLatin1(name))) {
        if (address.isLoopback() || address.isEqual(local, QHostAddress::ConvertV4MappedToIPv4))
            return true;
        for (const QHostAddress& a : addresses)
            if (address.isEqual(a, QHostAddress::ConvertV4MappedToIPv4))
                return true;
        return false;
    }
    const QString text = QString::fromUtf8(name);
    if (text == QLatin1String("localhost"))
        return true;
    for (QString known : names) {
        known = known.trimmed();
        if (known.endsWith(QLatin1Char('.')))
            known.chop(1);
        if (!known.isEmpty() && known.compare(text, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

namespace {

QString textOf(std::string_view bytes)
{
    return bytes.data() ? QString::fromUtf8(bytes.data(), int(bytes.size())) : QString();
}

QMap<QString, QVariant> queryOf(std::string_view query)
{
    QMap<QString, QVariant> map;
    std::size_t from = 0;
    while (from < query.size()) {
        std::size_t to = query.find('&', from);
        if (to == std::string_view::npos)
            to = query.size();
        const std::string_view piece = query.substr(from, to - from);
        from = to + 1;
        // Empty parts around "=" do not count: "=x" names x.
        const std::size_t keyStart = piece.find_first_not_of('=');
        if (keyStart == std::string_view::npos)
            continue;
        const std::size_t keyEnd = piece.find('=', keyStart);
        if (keyEnd == std::string_view::npos) {
            map.insert(textOf(piece.substr(keyStart)), QString());
            continue;
        }
        map.insert(textOf(piece.substr(keyStart, keyEnd - keyStart)), textOf(piece.substr(keyEnd + 1)));
    }
    return map;
}

// Headers up to the first with an empty name or value; a later one of a
// name replaces an earlier.
QMap<QString, QVariant> headersOf(const HttpHead_MG& head)
{
    QMap<QString, QVariant> map;
    for (int i = 0; i < head.fieldCount; ++i) {
        const HttpHead_MG::Field& field = head.fields[i];
        if (field.name.empty() || field.value.empty())
            break;
        map.insert(textOf(field.name), textOf(field.value));
    }
    return map;
}

// The method as text; the usual ones are made once.
QString methodOf(std::string_view method)
{
    static const QString known[] = {QStringLiteral("GET"),     QStringLiteral("POST"),  QStringLiteral("PUT"),
                                    QStringLiteral("DELETE"),  QStringLiteral("HEAD"),  QStringLiteral("OPTIONS"),
                                    QStringLiteral("PATCH")};
    static const std::string_view names[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH"};
    for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (method == names[i])
            return known[i];
    return textOf(method);
}

// Whether the memo was made from these very fields.
bool sameFields(const QByteArray& memo, const HttpHead_MG& head)
{
    const char* at = memo.constData();
    const char* const end = at + memo.size();
    for (int i = 0; i < head.fieldCount; ++i) {
        for (const std::string_view& part : {head.fields[i].name, head.fields[i].value}) {
            quint32 size = 0;
            if (end - at < qptrdiff(sizeof size))
                return false;
            std::memcpy(&size, at, sizeof size);
            at += sizeof size;
            if (size != part.size() || end - at < qptrdiff(size) || std::memcmp(at, part.data(), size) != 0)
                return false;
            at += size;
        }
    }
    return at == end;
}

QByteArray fieldsKey(const HttpHead_MG& head)
{
    QByteArray key;
    for (int i = 0; i < head.fieldCount; ++i) {
        for (const std::string_view& part : {head.fields[i].name, head.fields[i].value}) {
            const quint32 size = quint32(part.size());
            key.append(reinterpret_cast<const char*>(&size), int(sizeof size));
            key.append(part.data(), int(part.size()));
        }
    }
    return key;
}

// User-Agent and User-ID as the record's headers hold them, names as spelt.
const QString kUserAgent = QStringLiteral("User-Agent");
const QString kUserId = QStringLiteral("User-ID");

bool namedHeader(const QMap<QString, QVariant>& headers, const QString& name, QString* value)
{
    const auto it = headers.constFind(name);
    if (it == headers.cend())
        return false;
    *value = it.value().toString();
    return true;
}

void takeNamedHeaders(TFM_Data& data)
{
    if (!namedHeader(data.map_headers, kUserAgent, &data.user_agent))
        data.user_agent = new_uuid(0);
    namedHeader(data.map_headers, kUserId, &data.user_id);
}

// What a record takes of a request's fields: its headers, User-Agent and
// User-ID as the headers hold them, and the Content-Type found as admission
// found it (any case).
void takeFields(const HttpHead_MG& head, HttpRecordMemo_MG* into)
{
    into->headers = headersOf(head);
    into->userAgent.clear();
    into->userId.clear();
    into->hasUserAgent = namedHeader(into->headers, kUserAgent, &into->userAgent);
    namedHeader(into->headers, kUserId, &into->userId);
    const std::string_view contentType = head.header("Content-Type");
    into->contentType = contentType.data() ? QByteArray(contentType.data(), int(contentType.size())) : QByteArray();
    into->contentTypeText = textOf(contentType);
}

const QString kDescriptionContentType = QStringLiteral("content_type");

}  // namespace

QMap<QString, QVariant> HttpReactor_MG::parseQuery(const QByteArray& query)
{
    return queryOf(std::string_view(query.constData(), std::size_t(query.size())));
}

QMap<QString, QVariant> HttpReactor_MG::parseHeaders(const HttpMessage_MG& message)
{
    return headersOf(HttpHead_MG::of(message));
}

void HttpReactor_MG::fillRecord(CTask_FormData_Mongoose& record, const HttpMessage_MG& message)
{
    record.tfmdata.uri = QString::fromUtf8(message.uri);
    fillRecordBesideUri(record, message);
}

void HttpReactor_MG::fillRecordBesideUri(CTask_FormData_Mongoose& record, const HttpMessage_MG& message)
{
    fillRecordBesideUri(record, HttpHead_MG::of(message), nullptr);
}

void HttpReactor_MG::fillRecordBesideUri(CTask_FormData_Mongoose& record, const HttpHead_MG& head,
                                         HttpRecordMemo_MG* memo)
{
    TFM_Data& data = record.tfmdata;
    data.method = methodOf(head.method);
    data.map_query = head.query.empty() ? QMap<QString, QVariant>() : queryOf(head.query);
    HttpRecordMemo_MG fresh;
    const HttpRecordMemo_MG* fields = memo;
    if (!memo) {
        takeFields(head, &fresh);
        fields = &fresh;
    } else if (!sameFields(memo->fields, head)) {
        memo->fields = fieldsKey(head);
        takeFields(head, memo);
    }
    data.map_headers = fields->headers;
    data.user_agent = fields->hasUserAgent ? fields->userAgent : new_uuid(0);
    data.user_id = fields->userId;
    data.content_type = fields->contentTypeText;

    if (httpcontent::bodyForm(fields->contentType) == httpcontent::BodyForm::Json) {
        QString error;
        if (!parseJsonObject(head.body, &data.json, &error))
            qCWarning(lcNetCoreMongoose) << "parseAnd2Queue" << "json error:" << error;
    } else {
        data.body = head.body;
    }
}

void HttpReactor_MG::enqueue(QSharedPointer<CTask_FormData_Mongoose> record, const Route* route,
                             std::shared_ptr<HttpParsed_MG> unparsed)
{
    // The parsed message lives only while the poll thread handles its event.
    record->message = nullptr;
    bool wake = false;
    {
        HttpSpinLocker_MG lock(&mutex_queue);
        _Queue_RecvDatas.push_back({std::move(record), route, std::move(unparsed)});
        _queued.store(int(_Queue_RecvDatas.size()), std::memory_order_release);
        // One wake-up at a time from here; a woken worker wakes the next
        // while records wait, off this thread.
        wake = _wakesPending == 0 && _idleWorkers > 0;
        if (wake)
            ++_wakesPending;
    }
    // After the lock: the woken worker does not find it held.
    if (wake)
        cond_work.wakeOne();
}

void HttpReactor_MG::onWorkAction()
{
    while (running_work) {
        QueuedRequest queued;
        bool readsWait = false;
        bool wakeNext = false;
        {
            HttpSpinLocker_MG lock(&mutex_queue);
            while (_Queue_RecvDatas.empty() && running_work) {
                ++_idleWorkers;
                cond_work.wait(&mutex_queue);
                --_idleWorkers;
                if (_wakesPending > 0)
                    --_wakesPending;
            }
            if (!running_work || _Queue_RecvDatas.empty())
                continue;
            queued = std::move(_Queue_RecvDatas.front());
            _Queue_RecvDatas.pop_front();
            _queued.store(int(_Queue_RecvDatas.size()), std::memory_order_release);
            readsWait = !_waitingConnections.isEmpty();
            wakeNext = !_Queue_RecvDatas.empty() && _idleWorkers > _wakesPending;
            if (wakeNext)
                ++_wakesPending;
        }
        if (wakeNext)
            cond_work.wakeOne();
        if (readsWait)
            wakeWaiting();
        // A read whose client left while it waited here: nobody takes its
        // answer. Any other route runs: it may change something.
        const Route* route = queued.route;
        if (route && route->admission == UrlAdmission::Shared && !route->cacheFile &&
            dropIfAbandoned(queued.record->connection))
            continue;
        // The record is filled here, off the poll thread that serves every connection.
        const QSharedPointer<CTask_FormData_Mongoose>& record = queued.record;
        if (queued.unparsed) {
            fillRecordBesideUri(*record, queued.unparsed->head, &queued.unparsed->memo);
            // Its memory goes back to the connection for its next request.
            queued.unparsed.reset();
        }

        runHandler(*record, queued.route);
    }
}

void HttpReactor_MG::runHandler(const CTask_FormData_Mongoose& record, const Route* route)
{
    const QString& uri = record.tfmdata.uri;
    // The tables do not change while the engine runs: the route found at
    // admission is the one to call.
    const UrlFunc* handler = nullptr;
    if (route && route->known)
        handler = &route->handler;
    else if (route && route->cacheFile)
        handler = &route->cacheHandler;
    if (!handler || !*handler) {
        // No handler to answer; a mark made at admission must not stay.
        if (route && route->admission == UrlAdmission::Changing)
            endWorkingUrl(record.connection, uri);
        return;
    }
    // The signal's argument is a copy of the record: made only for a listener.
    if (_recvListeners.load(std::memory_order_acquire) > 0)
        emit sigRecvMessage(record);
    bool threw = true;
    try {
        (*handler)(record);
        threw = false;
    } catch (const std::exception& e) {
        qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "handler of" << uri << "threw:" << e.what();
    } catch (...) {
        qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "handler of" << uri << "threw";
    }
    // Its client would wait for ever. Should the handler have answered
    // before it threw, this second answer is dropped on the poll thread.
    if (threw)
        finishWorkAction_ParamError(record, 500, QStringLiteral("The request could not be handled."));
}

bool HttpReactor_MG::dropIfAbandoned(const HttpConnRef_MG& ref)
{
    if (_abandonedCount.load(std::memory_order_acquire) == 0)
        return false;
    QMutexLocker lock(&_abandonedMutex);
    if (!_abandoned.remove(ref.id))
        return false;
    _abandonedCount.store(_abandoned.size(), std::memory_order_release);
    return true;
}

void HttpReactor_MG::forgetAbandoned(quint64 id)
{
    QMutexLocker lock(&_abandonedMutex);
    if (_abandoned.remove(id))
        _abandonedCount.store(_abandoned.size(), std::memory_order_release);
}

void HttpReactor_MG::markAbandoned(quint64 id)
{
    QMutexLocker lock(&_abandonedMutex);
    if (_abandoned.size() >= kMaxAbandoned) {
        // Only a handler that never answers leaves its mark: the work of
        // clients that left is then done in vain, which is all it costs.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - _abandonedFullLogged >= kLimitLogMs) {
            _abandonedFullLogged = now;
            qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << kMaxAbandoned
                                         << "requests of clients that left are still with their handlers; "
                                            "work for further ones is not skipped";
        }
        return;
    }
    _abandoned.insert(id);
    _abandonedCount.store(_abandoned.size(), std::memory_order_release);
}

void HttpReactor_MG::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&HttpReactor_MG::sigRecvMessage))
        ++_recvListeners;
    QThread::connectNotify(signal);
}

void HttpReactor_MG::disconnectNotify(const QMetaMethod& signal)
{
    // A disconnection of several signals at once (an invalid method) leaves
    // the count as it was: a listener too many costs a copy, none too few.
    if (signal == QMetaMethod::fromSignal(&HttpReactor_MG::sigRecvMessage) && _recvListeners > 0)
        --_recvListeners;
    QThread::disconnectNotify(signal);
}

// ---- cache-file routes ------------------------------------------------------------

void HttpReactor_MG::set_cachefile_path(const QString& path)
{
    QMutexLocker lock(&_cacheMutex);
    const QString folder = QDir(path).absolutePath();
    // An empty text would mean the working folder; the root is never a cache.
    if (path.trimmed().isEmpty() || QDir(folder).isRoot()) {
        qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "refused cache folder" << path;
        cachefile_path.clear();
        return;
    }
    if (QFileInfo(folder).isDir())
        emptyFolder(folder);
    else
        QDir().mkpath(folder);
    cachefile_path = folder;
}

QString HttpReactor_MG::get_cachefile_path()
{
    QMutexLocker lock(&_cacheMutex);
    if (cachefile_path.isEmpty())
        return QString();
    if (!QFileInfo(cachefile_path).isDir())
        QDir().mkpath(cachefile_path);
    return cachefile_path;
}

void HttpReactor_MG::pruneCacheFolder()
{
    const QString folder = get_cachefile_path();
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    int previous = -1;
    for (;;) {
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("*")},
                                                      QDir::Files | QDir::Hidden, QDir::Time);
        const int n = files.size();
        if (n == previous && n != 0) {
            // A deletion did not take: start from an empty folder.
            emptyFolder(folder);
            return;
        }
        previous = n;
        if (n < kMaxCacheFiles)
            return;
        QFile::remove(files.last().absoluteFilePath());
    }
}

QByteArray HttpReactor_MG::cacheDescription(const HttpMessage_MG& message, const QString& cacheFile)
{
    QJsonObject query;
    const QMap<QString, QVariant> queryMap = parseQuery(message.query);
    for (auto it = queryMap.cbegin(); it != queryMap.cend(); ++it)
        query.insert(it.key(), it.value().toString());
    QJsonObject headers;
    const QMap<QString, QVariant> headerMap = parseHeaders(message);
    for (auto it = headerMap.cbegin(); it != headerMap.cend(); ++it)
        headers.insert(it.key(), it.value().toString());

    QJsonObject description;
    description.insert(QStringLiteral("cache_file"), cacheFile);
    description.insert(QStringLiteral("url"), QString::fromUtf8(message.uri));
    description.insert(QStringLiteral("method"), QString::fromUtf8(message.method));
    description.insert(QStringLiteral("query"), query);
    description.insert(QStringLiteral("headers"), headers);
    // The request's Content-Type as admission found it, which the headers
    // above may not show (they end at an empty value).
    description.insert(kDescriptionContentType, QString::fromUtf8(contentTypeOf(message)));
    return QJsonDocument(description).toJson(QJsonDocument::Compact);
}

bool HttpReactor_MG::fillRecordFromDescription(CTask_FormData_Mongoose& record,
                                               const QByteArray& description)
{
    if (jsonHasDuplicateKeys(description))
        return false;
    QJsonParseError error;
    const QJsonDocument doc = parseJson(description, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    TFM_Data& data = record.tfmdata;
    data.uri = object.value(QStringLiteral("url")).toString();
    data.method = object.value(QStringLiteral("method")).toString();
    const QJsonObject query = object.value(QStringLiteral("query")).toObject();
    for (auto it = query.constBegin(); it != query.constEnd(); ++it)
        data.map_query.insert(it.key(), it.value().toString());
    const QJsonObject headers = object.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        data.map_headers.insert(it.key(), it.value().toString());
    takeNamedHeaders(data);
    data.content_type = object.value(kDescriptionContentType).toString();
    data.filepath = object.value(QStringLiteral("cache_file")).toString();
    return true;
}
