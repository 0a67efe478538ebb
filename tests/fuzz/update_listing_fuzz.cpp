// The update server's listings: the reply text, the XML walk of its "body"
// elements and the token scan for packages and folders.
#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>

#include "versiondownloaddialog.h"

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
        if (!versionlisting::isSafeName(name))
            __builtin_trap();
        versionlisting::hasArchiveMagic(versionlisting::packageEnding(name), reply.left(512));
    }
    for (const QString& folder : body.folders) {
        if (!versionlisting::isSafeName(folder))
            __builtin_trap();
    }
    return 0;
}
