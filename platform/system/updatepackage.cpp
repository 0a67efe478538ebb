#include "updatepackage.h"

namespace updatepackage {

const char* const kEndings[kEndingCount] = {".tar.gz", ".tar.xz", ".rar", ".zip"};

QString endingOf(const QString& name)
{
    for (const char* ending : kEndings) {
        const QLatin1String text(ending);
        if (name.endsWith(text))
            return name.size() > text.size() ? QString(text) : QString();
    }
    return QString();
}

QString endingWithin(const QString& fileName)
{
    for (const char* ending : kEndings) {
        if (fileName.contains(QLatin1String(ending), Qt::CaseSensitive))
            return QLatin1String(ending);
    }
    return QString();
}

QString targetName(const QString& ending)
{
    return QStringLiteral("newupdate") + ending;
}

}  // namespace updatepackage
