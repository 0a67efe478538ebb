#pragma once

#include <functional>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QNetworkReply;

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

// One group of packages found in one listing of the update server.
struct stu_packageInfos
{
    QStringList packageNames;  // as shown on the buttons
    QStringList packageUrls;   // full download URL of each name, same index
    // URL of the checksum file the listing names beside each package
    // ("<package>.sha256"), same index; empty where it names none.
    QStringList checksumUrls;
};

// What the update server's directory listings say, and the one walk over
// them that the version library, its tests and the fuzz target share.
namespace versionlisting {

// The checksum file beside a package: its name plus this ending.
extern const char kChecksumEnding[];

// Each listing request gives up after this long without data.
constexpr int kTransferTimeoutMs = 3000;
// A listing or checksum file larger than this is no listing.
constexpr qint64 kMaxListingBytes = 4 * 1024 * 1024;
// How often a wait looks whether it is to stop (stopAsked).
constexpr int kStopCheckMs = 100;

// What one "body" element of a listing offers: packages (V17/v17 names) or,
// when it holds none, the folders it names.
struct ListingBody
{
    QStringList packages;
    // Packages whose checksum file ("<name>.sha256") is listed too.
    QStringList checksums;
    QStringList folders;
};

// The body's text split at "/" and then at "\r\n", empty parts kept.
QStringList tokens(const QString& bodyText);
// The packages and folders a token list names. A token gives at most one
// package: the longest name ending in one of the endings the boot installs
// (updatepackage), so a listed name is only a package that can be armed; a
// token that is that
// name plus ".sha256" marks its checksum instead. Names with "/", "\" or
// ".." are left out.
ListingBody scanTokens(const QStringList& tokens);
// The listing reply as text: up to the first zero byte, "<hr>" removed.
QString listingText(const QByteArray& body);
// Every "body" child of the listing's document element, in order; false
// with the parser's complaint in `error` when it is not well-formed XML.
bool parseListing(const QString& text, QList<ListingBody>* bodies, QString* error);

// A name usable in a URL below the listing and on a button.
bool isSafeName(const QString& name);
// The ending of a package name taken from its real end, one of those the
// boot installs (".tar.gz", ".tar.xz", ".rar", ".zip"); empty for anything else.
QString packageEnding(const QString& name);
// Whether the first bytes of a file are those of an archive with `ending`.
bool hasArchiveMagic(const QString& ending, const QByteArray& head);
// Whether the installer at boot takes a package of this ending; only those
// are listed, downloaded and armed.
bool bootInstalls(const QString& ending);
// The SHA-256 a checksum file gives for `package`, as 32 raw bytes: lines of
// a hex digest optionally followed by the file name as sha256sum writes it
// ("<hex>  name", "<hex> *name", a path allowed). Lines naming another file
// are passed over; empty when no line is for `package` or one is malformed.
QByteArray checksumFor(const QByteArray& file, const QString& package);

// ---- The walk ----

struct FetchResult
{
    enum Outcome
    {
        Answered,  // finished without error; `body` holds the reply
        Failed,    // an error answer, a refused connection, a body too large
        TimedOut,  // not finished within the wait
    };
    Outcome outcome = Failed;
    QByteArray body;
};

// Fetches one listing, waiting at most `waitMs`; runs on the walk's thread.
using Fetcher = std::function<FetchResult(const QString& url, int waitMs)>;

struct WalkLimits
{
    // The whole walk: the operator waits this long at most for the page.
    int deadlineMs = 8000;
    // One listing.
    int listingWaitMs = 1000;
    // A listing names folders of its own; deeper than this nothing is read.
    int maxDepth = 4;
    // Folders followed from one listing, and listings read in all.
    int maxFoldersPerListing = 16;
    int maxListings = 64;
};

struct WalkResult
{
    // Whether the root listing answered in time and without error.
    bool rootAnswered = false;
    // The walk stopped at its deadline or its listing cap; what was found
    // until then stands.
    bool cutShort = false;
    int listingsRead = 0;
    // The top-level folders in the order met; the i-th has the i-th group.
    QStringList columnNames;
    QList<stu_packageInfos> packageGroups;
};

// Walks the listings from `rootUrl` (ending in "/"): the root names product
// folders, which become columns; inside them folders "V17"; inside those
// the packages. Needs no event loop of its own; `fetch` does the network.
WalkResult walk(const QString& rootUrl, const Fetcher& fetch, const WalkLimits& limits = WalkLimits());

// Whether the work of the calling thread is to stop: the program's end was
// asked, or this thread was asked to stop.
bool stopAsked();

// Waits for the reply in a nested event loop of the calling thread; false
// when `limitMs` or a stop (stopAsked) came first.
bool waitForReply(QNetworkReply* reply, int limitMs);
// One HTTP GET through a network access manager of its own, waited for with
// `waitForReply` (on any thread that may run an event loop).
FetchResult fetchOverHttp(const QString& url, int waitMs);

// Runs `job` on a thread of its own; the calling thread keeps handling its
// events (the screen stays live) until the job ends. The program's end
// leaves that wait: the job is asked to stop (stopAsked) and waited for.
// False when the program's end came meanwhile.
bool runOffThread(const std::function<void()>& job, const QString& threadName);

// `walk` with `fetchOverHttp` on a thread of its own; the calling thread
// keeps handling its events (the screen stays live) until the walk ends.
WalkResult walkOffThread(const QString& rootUrl, const WalkLimits& limits = WalkLimits());

}  // namespace versionlisting
