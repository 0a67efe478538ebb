// The update server's listings: the reply text, the XML walk of its "body"
// elements, the token scan for packages and folders, the walk over a whole
// server the version library runs (one listing per form-feed-separated
// piece of the input, in the order the walk asks for them) and the checksum
// file read before a package is armed.
#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include "versionlisting.h"

namespace {

const QString kRoot = QStringLiteral("http://127.0.0.1:10440/monitor/");

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), int(size));
    const QString text = versionlisting::listingText(reply);
    QList<versionlisting::ListingBody> bodies;
    QString error;
    versionlisting::parseListing(text, &bodies, &error);
    // The token scan on its own, for texts that are no XML at all.
    const versionlisting::ListingBody body = versionlisting::scanTokens(versionlisting::tokens(text));
    for (const QString& name : body.packages) {
        check(versionlisting::isSafeName(name));
        versionlisting::hasArchiveMagic(versionlisting::packageEnding(name), reply.left(512));
        versionlisting::checksumFor(reply, name);
    }
    for (const QString& folder : body.folders)
        check(versionlisting::isSafeName(folder));

    // The walk: the n-th listing asked for is the n-th piece; past the last
    // piece the server fails.
    const QList<QByteArray> pieces = reply.split('\f');
    int asked = 0;
    const versionlisting::Fetcher fetch = [&](const QString& url, int waitMs) {
        check(url.startsWith(kRoot) && url.endsWith(QLatin1Char('/')) && waitMs >= 0);
        versionlisting::FetchResult result;
        if (asked < pieces.size()) {
            result.outcome = versionlisting::FetchResult::Answered;
            result.body = pieces.at(asked);
        }
        ++asked;
        return result;
    };
    const versionlisting::WalkLimits limits;
    const versionlisting::WalkResult walked = versionlisting::walk(kRoot, fetch, limits);
    check(walked.listingsRead == asked && asked <= limits.maxListings);
    check(walked.columnNames.size() == walked.packageGroups.size());
    for (const stu_packageInfos& group : walked.packageGroups) {
        check(group.packageUrls.size() == group.packageNames.size());
        check(group.checksumUrls.size() == group.packageNames.size());
        for (int i = 0; i < group.packageNames.size(); ++i) {
            check(versionlisting::isSafeName(group.packageNames.at(i)));
            check(group.packageUrls.at(i).startsWith(kRoot));
            check(group.checksumUrls.at(i).isEmpty()
                  || group.checksumUrls.at(i) == group.packageUrls.at(i) + QLatin1String(versionlisting::kChecksumEnding));
        }
    }
    return 0;
}
