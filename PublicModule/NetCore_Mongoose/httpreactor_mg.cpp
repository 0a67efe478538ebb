// Admission, request records, the queue and its workers, and the cache folder
// of HttpReactor_MG. The poll loop and the connections are in
// httpreactor_mg_loop.cpp, the reply writers in httpreactor_mg_reply.cpp.
#include "httpreactor_mg.h"

#include <exception>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureInterface>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QMetaMethod>
#include <QtCore/QMutexLocker>
#include <QtCore/QSet>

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
    return _Queue_RecvDatas.size();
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

    QMutexLocker lock(&mutex_queue);
    // Their clients get no reply: the poll thread closed their connections.
    _Queue_RecvDatas.clear();
    _waitingConnections.clear();
    list_workingurl.clear();
    workingUrlOwner.clear();
    workingUrlsChanged();
}

bool HttpReactor_MG::reAction(const QHostAddress& address, quint16 port)
{
    stopEngine();

    this->address = address;
    this->port = port;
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

HttpReactor_MG::Admit HttpReactor_MG::preprocessRecvDatas(HttpConnection_MG* c, quint64 connectionId,
                                                          const QString& uri, UrlAdmission kind)
{
    QMutexLocker lock(&mutex_queue);
    if (kind == UrlAdmission::Shared) {
        // Reads behind waiting reads wait too, so they are served in order.
        if (_Queue_RecvDatas.size() > limit_max_recvdatas || !_waitingConnections.isEmpty()) {
            _waitingConnections.append(connectionId);
            return Admit::Wait;
        }
        return Admit::Queue;
    }
    if (_Queue_RecvDatas.size() > limit_max_recvdatas) {
        callback_immediately_503(c, kQueueFullText);
        return Admit::Refused;
    }
    if (kind == UrlAdmission::Changing) {
        if (list_workingurl.contains(uri)) {
            callback_immediately_503(c, kSameUrlBusyText);
            return Admit::Refused;
        }
        // Marked from here to its answer: a second one cannot slip in while
        // this one waits in the queue or for its thread.
        list_workingurl.append(uri);
        workingUrlOwner.insert(uri, ++lastWorkingUrlOwner);
        workingUrlsChanged();
        return Admit::Queue;
    }
    if (limit_onlyurl && list_workingurl.contains(uri)) {
        callback_immediately_503(c, kSameUrlBusyText);
        return Admit::Refused;
    }
    if (!map_urlfunc.contains(uri)) {
        callback_immediately_404(c);
        return Admit::Refused;
    }
    return Admit::Queue;
}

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

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

QByteArray trimmedLower(const QByteArray& text)
{
    return text.trimmed().toLower();
}

}  // namespace

HttpReactor_MG::BodyForm HttpReactor_MG::bodyForm(const QByteArray& contentType)
{
    static const QByteArray json = QByteArrayLiteral("application/json");
    int start = 0;
    while (start < contentType.size() && isBlank(contentType.at(start)))
        ++start;
    if (contentType.size() - start < json.size() ||
        qstrnicmp(contentType.constData() + start, json.constData(), uint(json.size())) != 0)
        return BodyForm::Bytes;
    int end = start + json.size();
    while (end < contentType.size() && isBlank(contentType.at(end)))
        ++end;
    if (end == contentType.size())
        return BodyForm::Json;
    if (contentType.at(end) != ';')
        return BodyForm::Bytes;
    // Parameters: the body is read as UTF-8, so a charset must say so.
    const QList<QByteArray> parameters = contentType.mid(end + 1).split(';');
    for (const QByteArray& parameter : parameters) {
        const int equals = parameter.indexOf('=');
        if (equals < 0 || trimmedLower(parameter.left(equals)) != "charset")
            continue;
        QByteArray value = trimmedLower(parameter.mid(equals + 1));
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value != "utf-8" && value != "utf8")
            return BodyForm::JsonNotUtf8;
    }
    return BodyForm::Json;
}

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

QMap<QString, QVariant> HttpReactor_MG::parseQuery(const QByteArray& query)
{
    QMap<QString, QVariant> map;
    if (query.isEmpty())
        return map;
    const QList<QByteArray> pieces = query.split('&');
    for (const QByteArray& piece : pieces) {
        if (piece.isEmpty())
            continue;
        // Empty parts around "=" do not count: "=x" names x.
        int keyStart = 0;
        while (keyStart < piece.size() && piece.at(keyStart) == '=')
            ++keyStart;
        if (keyStart == piece.size())
            continue;
        const int keyEnd = piece.indexOf('=', keyStart);
        if (keyEnd < 0) {
            map.insert(QString::fromUtf8(piece.mid(keyStart)), QString());
            continue;
        }
        const QByteArray value = piece.mid(keyEnd + 1);
        map.insert(QString::fromUtf8(piece.mid(keyStart, keyEnd - keyStart)),
                   QString::fromUtf8(value));
    }
    return map;
}

QMap<QString, QVariant> HttpReactor_MG::parseHeaders(const HttpMessage_MG& message)
{
    QMap<QString, QVariant> map;
    for (const auto& header : message.headers) {
        if (header.first.isEmpty() || header.second.isEmpty())
            break;
        map.insert(QString::fromUtf8(header.first), QString::fromUtf8(header.second));
    }
    return map;
}

namespace {
// User-Agent and User-ID as the record's headers hold them, names as spelt.
void takeNamedHeaders(TFM_Data& data)
{
    static const QString userAgent = QStringLiteral("User-Agent");
    static const QString userId = QStringLiteral("User-ID");
    const auto& headers = data.map_headers;
    auto it = headers.constFind(userAgent);
    data.user_agent = it != headers.cend() ? it.value().toString() : new_uuid(0);
    it = headers.constFind(userId);
    if (it != headers.cend())
        data.user_id = it.value().toString();
}

const QString kDescriptionContentType = QStringLiteral("content_type");
}  // namespace

void HttpReactor_MG::fillRecord(CTask_FormData_Mongoose& record, const HttpMessage_MG& message)
{
    record.tfmdata.uri = QString::fromUtf8(message.uri);
    fillRecordBesideUri(record, message);
}

void HttpReactor_MG::fillRecordBesideUri(CTask_FormData_Mongoose& record, const HttpMessage_MG& message)
{
    TFM_Data& data = record.tfmdata;
    data.method = QString::fromUtf8(message.method);
    data.map_query = parseQuery(message.query);
    data.map_headers = parseHeaders(message);
    takeNamedHeaders(data);
    // The same header, found the same way, as admission judged.
    const QByteArray contentType = contentTypeOf(message);
    data.content_type = QString::fromUtf8(contentType);

    if (bodyForm(contentType) == BodyForm::Json) {
        QString error;
        if (!parseJsonObject(message.body, &data.json, &error))
            qCWarning(lcNetCoreMongoose) << "parseAnd2Queue" << "json error:" << error;
    } else {
        data.body = message.body;
    }
}

void HttpReactor_MG::enqueue(QSharedPointer<CTask_FormData_Mongoose> record,
                             std::shared_ptr<const HttpMessage_MG> unparsed)
{
    // The parsed message lives only while the poll thread handles its event.
    record->message = nullptr;
    {
        QMutexLocker lock(&mutex_queue);
        _Queue_RecvDatas.append({std::move(record), std::move(unparsed)});
    }
    scheduleWorkerWake();
}

void HttpReactor_MG::onWorkAction()
{
    while (running_work) {
        QueuedRequest queued;
        bool readsWait = false;
        {
            QMutexLocker lock(&mutex_queue);
            while (_Queue_RecvDatas.isEmpty() && running_work)
                cond_work.wait(&mutex_queue);
            if (!running_work || _Queue_RecvDatas.isEmpty())
                continue;
            queued = _Queue_RecvDatas.takeFirst();
            readsWait = !_waitingConnections.isEmpty();
        }
        if (readsWait)
            wakeWaiting();
        // The record is filled here, off the poll thread that serves every connection.
        const QSharedPointer<CTask_FormData_Mongoose>& record = queued.record;
        if (queued.unparsed) {
            fillRecordBesideUri(*record, *queued.unparsed);
            queued.unparsed.reset();
        }

        runHandler(*record);
    }
}

void HttpReactor_MG::runHandler(const CTask_FormData_Mongoose& record)
{
    const QString& uri = record.tfmdata.uri;
    // The tables do not change while workers run: no copy of the handler.
    const UrlFunc* route = nullptr;
    auto found = map_urlfunc.constFind(uri);
    if (found != map_urlfunc.cend()) {
        route = &found.value();
    } else {
        found = map_urlfunc_cachefile.constFind(uri);
        if (found != map_urlfunc_cachefile.cend())
            route = &found.value();
    }
    if (!route || !*route) {
        // The tables changed after admission; a mark made then must not stay.
        if (map_urladmission.value(uri) == UrlAdmission::Changing)
            endWorkingUrl(uri);
        return;
    }
    const UrlFunc& handler = *route;
    // The signal's argument is a copy of the record: made only for a listener.
    static const QMetaMethod received = QMetaMethod::fromSignal(&HttpReactor_MG::sigRecvMessage);
    if (isSignalConnected(received))
        emit sigRecvMessage(record);
    bool threw = true;
    try {
        handler(record);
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
