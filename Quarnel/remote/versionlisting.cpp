#include "versionlisting.h"

#include <cctype>
#include <memory>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include "stationshutdown.h"
#include "updatepackage.h"

Q_LOGGING_CATEGORY(lcUpdate, "quarnel.remote.update")

namespace versionlisting {

const char kChecksumEnding[] = ".sha256";

QStringList tokens(const QString& bodyText)
{
    QStringList result;
    const QStringList parts = bodyText.split(QLatin1Char('/'));
    for (const QString& part : parts)
        result += part.split(QStringLiteral("\r\n"));
    return result;
}

bool isSafeName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QStringLiteral(".."));
}

namespace {

// The token goes on after the package name with ".sha256" and then only the
// listing's padding: it lists the package's checksum file.
bool isChecksumEntry(const QString& token, int nameLength)
{
    const QString rest = token.mid(nameLength);
    const QLatin1String ending(kChecksumEnding);
    return rest.startsWith(ending) && (rest.size() == ending.size() || rest.at(ending.size()).isSpace());
}

}  // namespace

ListingBody scanTokens(const QStringList& tokens)
{
    ListingBody body;
    if (tokens.size() < 2)
        return body;
    for (int i = 0; i < tokens.size() - 1; ++i) {
        const QString& token = tokens.at(i);
        // Each ending found gives a prefix of the token; the longest is the
        // package's own name, the shorter ones only look like packages.
        QString name;
        for (const char* ending : updatepackage::kEndings) {
            const QLatin1String dotted(ending);
            const int p = token.lastIndexOf(dotted);
            if (p >= 0 && p + dotted.size() > name.size())
                name = token.left(p + dotted.size());
        }
        if (!name.startsWith(QStringLiteral("V17")) && !name.startsWith(QStringLiteral("v17")))
            continue;
        if (!isSafeName(name)) {
            qCInfo(lcUpdate) << "listing: package name skipped" << name;
            continue;
        }
        if (isChecksumEntry(token, name.size())) {
            if (!body.checksums.contains(name))
                body.checksums << name;
            continue;
        }
        if (!body.packages.contains(name))
            body.packages << name;
    }
    if (!body.packages.isEmpty())
        return body;
    // A folder line reads "name/" followed by padding, so its name is the
    // token before one that starts with a space.
    for (int j = 1; j < tokens.size() - 1; ++j) {
        if (!tokens.at(j).startsWith(QLatin1Char(' ')))
            continue;
        const QString& folder = tokens.at(j - 1);
        if (!isSafeName(folder)) {
            if (!folder.isEmpty())
                qCInfo(lcUpdate) << "listing: folder name skipped" << folder;
            continue;
        }
        body.folders << folder;
    }
    return body;
}

QString listingText(const QByteArray& body)
{
    const int zero = body.indexOf('\0');
    QString text = QString::fromUtf8(zero >= 0 ? body.left(zero) : body);
    text.remove(QStringLiteral("<hr>"));
    return text;
}

bool parseListing(const QString& text, QList<ListingBody>* bodies, QString* error)
{
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, false, &message, &line, &column)) {
        if (error) {
            *error = QStringLiteral("Error: Parse error at line %1, column %2: %3")
                         .arg(line)
                         .arg(column)
                         .arg(message);
        }
        return false;
    }
    const QDomElement root = document.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        if (element.isNull() || element.tagName() != QLatin1String("body"))
            continue;
        bodies->append(scanTokens(tokens(element.text())));
    }
    return true;
}

QString packageEnding(const QString& name)
{
    return updatepackage::endingOf(name);
}

bool hasArchiveMagic(const QString& ending, const QByteArray& head)
{
    if (ending == QLatin1String(".tar.gz"))
        return head.startsWith(QByteArrayLiteral("\x1f\x8b"));
    if (ending == QLatin1String(".tar.xz"))
        return head.startsWith(QByteArrayLiteral("\xfd" "7zXZ\x00"));
    if (ending == QLatin1String(".rar"))
        return head.startsWith(QByteArrayLiteral("Rar!\x1a\x07"));
    if (ending == QLatin1String(".zip"))
        return head.startsWith(QByteArrayLiteral("PK\x03\x04"));
    return false;
}

bool bootInstalls(const QString& ending)
{
    for (const char* installed : updatepackage::kEndings) {
        if (ending == QLatin1String(installed))
            return true;
    }
    return false;
}

QByteArray checksumFor(const QByteArray& file, const QString& package)
{
    const QList<QByteArray> lines = file.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // sha256sum starts a line with "\" when it had to escape the name;
        // a package name never needs that, so such a line is another file's.
        const bool escaped = line.startsWith('\\');
        if (escaped)
            line.remove(0, 1);
        int gap = 0;
        while (gap < line.size() && line.at(gap) != ' ' && line.at(gap) != '\t')
            ++gap;
        const QByteArray hex = line.left(gap);
        if (hex.size() != 64)
            return QByteArray();
        for (const char c : hex) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return QByteArray();
        }
        QByteArray named = line.mid(gap).trimmed();
        if (named.startsWith('*'))
            named.remove(0, 1);
        if (!named.isEmpty()) {
            const QString listed = QString::fromUtf8(named);
            if (escaped || listed.mid(listed.lastIndexOf(QLatin1Char('/')) + 1) != package)
                continue;
        }
        return QByteArray::fromHex(hex);
    }
    return QByteArray();
}

namespace {

// A listed name as one path segment: "%", "#" or "?" in it stay part of the name.
QString urlPart(const QString& name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// One walk over the listings, reading them one after the other so that the
// columns come in the order the root names them.
class Walker
{
public:
    Walker(const QString& rootUrl, const Fetcher& fetch, const WalkLimits& limits)
        : _rootUrl(rootUrl)
        , _fetch(fetch)
        , _limits(limits)
        , _deadline(limits.deadlineMs)
    {
    }

    WalkResult run()
    {
        _result.rootAnswered = getNodeInfos(_rootUrl, 0);
        return _result;
    }

private:
    // Whether one more listing may be read: a slow server or one naming
    // folders without end must not keep the operator waiting.
    bool mayRead()
    {
        if (_result.cutShort || stopAsked())
            return false;
        if (_deadline.hasExpired() || _result.listingsRead >= _limits.maxListings) {
            qCWarning(lcUpdate) << "listing walk cut short after" << _result.listingsRead << "listings";
            _result.cutShort = true;
            return false;
        }
        return true;
    }

    // Reads one listing and walks it; true when it answered without error.
    bool getNodeInfos(const QString& url, int depth)
    {
        // A listing that names itself, or folders without end, would never
        // let the walk end.
        if (depth > _limits.maxDepth || _visited.contains(url) || !mayRead())
            return false;
        _visited.insert(url);
        ++_result.listingsRead;
        const int waitMs = int(qBound<qint64>(0, _deadline.remainingTime(), _limits.listingWaitMs));
        const FetchResult fetched = _fetch(url, waitMs);
        if (fetched.outcome == FetchResult::TimedOut) {
            qCInfo(lcUpdate) << "error";
            return false;
        }
        if (fetched.outcome != FetchResult::Answered)
            return false;
        QList<ListingBody> bodies;
        QString error;
        if (!parseListing(listingText(fetched.body), &bodies, &error)) {
            qCDebug(lcUpdate).noquote() << error;
            return true;
        }
        parseTrxMembers(url, depth, bodies);
        return true;
    }

    void parseTrxMembers(const QString& url, int depth, const QList<ListingBody>& bodies)
    {
        for (const ListingBody& body : bodies) {
            if (!body.packages.isEmpty()) {
                addPackages(url, body);
                return;
            }
            int followed = 0;
            for (const QString& folder : body.folders) {
                const bool product = !folder.contains(QLatin1Char('V'));
                const bool versions = folder == QLatin1String("V17");
                if (!product && !versions)
                    continue;
                // Past the deadline no further column is opened either.
                if (!mayRead())
                    return;
                if (followed == _limits.maxFoldersPerListing) {
                    qCWarning(lcUpdate) << "listing names more than" << _limits.maxFoldersPerListing
                                        << "folders, the rest are not read:" << url;
                    break;
                }
                ++followed;
                if (product) {
                    _result.columnNames << folder;
                    // Every column has its group, empty until packages turn
                    // up, so a folder without packages cannot shift later
                    // groups under the wrong title.
                    _result.packageGroups.append(stu_packageInfos());
                    const int outerColumn = _currentColumn;
                    _currentColumn = _result.columnNames.size() - 1;
                    getNodeInfos(_rootUrl + urlPart(folder) + QLatin1Char('/'), depth + 1);
                    _currentColumn = outerColumn;
                }
                if (versions)
                    getNodeInfos(url + QStringLiteral("V17/"), depth + 1);
            }
        }
    }

    void addPackages(const QString& url, const ListingBody& body)
    {
        if (_currentColumn < 0) {
            // Packages outside any product folder get a column without title.
            _result.columnNames << QString();
            _result.packageGroups.append(stu_packageInfos());
            _currentColumn = _result.columnNames.size() - 1;
        }
        stu_packageInfos& group = _result.packageGroups[_currentColumn];
        for (const QString& name : body.packages) {
            if (group.packageNames.contains(name))
                continue;
            group.packageNames << name;
            group.packageUrls << url + urlPart(name);
            group.checksumUrls << (body.checksums.contains(name)
                                       ? url + urlPart(name + QLatin1String(kChecksumEnding))
                                       : QString());
        }
    }

    const QString _rootUrl;
    const Fetcher& _fetch;
    const WalkLimits _limits;
    const QDeadlineTimer _deadline;
    WalkResult _result;
    // The column whose folder is being read; packages found go to its group.
    int _currentColumn = -1;
    QSet<QString> _visited;
};

}  // namespace

WalkResult walk(const QString& rootUrl, const Fetcher& fetch, const WalkLimits& limits)
{
    return Walker(rootUrl, fetch, limits).run();
}

bool stopAsked()
{
    return StationShutdown::ending() || QThread::currentThread()->isInterruptionRequested();
}

bool waitForReply(QNetworkReply* reply, int limitMs)
{
    if (reply->isFinished())
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QTimer stop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&stop, &QTimer::timeout, &loop, [&loop] {
        if (stopAsked())
            loop.quit();
    });
    limit.start(limitMs);
    stop.start(kStopCheckMs);
    loop.exec();
    return reply->isFinished();
}

FetchResult fetchOverHttp(const QString& url, int waitMs)
{
    FetchResult result;
    result.outcome = FetchResult::TimedOut;
    if (waitMs <= 0)
        return result;

    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&tooLarge, reply](qint64 got, qint64 total) {
        if (!tooLarge && (got > kMaxListingBytes || total > kMaxListingBytes)) {
            tooLarge = true;
            reply->abort();
        }
    });
    if (!waitForReply(reply, waitMs)) {
        QObject::disconnect(reply, nullptr, reply, nullptr);
        reply->abort();
        return result;
    }
    result.outcome = FetchResult::Failed;
    if (tooLarge) {
        qCInfo(lcUpdate) << "answer larger than" << kMaxListingBytes << "bytes:" << url;
        return result;
    }
    if (reply->error() != QNetworkReply::NoError)
        return result;
    result.outcome = FetchResult::Answered;
    result.body = reply->readAll();
    return result;
}

bool runOffThread(const std::function<void()>& job, const QString& threadName)
{
    std::unique_ptr<QThread> thread(QThread::create(job));
    thread->setObjectName(threadName);
    QEventLoop loop;
    // Queued: a job that ends before the loop runs still ends it.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    // The program's end leaves every loop of this thread: the job stops
    // rather than hold the end for its whole time limit.
    const bool cut = !thread->isFinished() || StationShutdown::ending();
    if (cut)
        thread->requestInterruption();
    thread->wait();
    return !cut;
}

WalkResult walkOffThread(const QString& rootUrl, const WalkLimits& limits)
{
    WalkResult result;
    runOffThread([&result, &rootUrl, &limits] { result = walk(rootUrl, fetchOverHttp, limits); },
                 QStringLiteral("update listing"));
    return result;
}

}  // namespace versionlisting
