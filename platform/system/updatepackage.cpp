#include "updatepackage.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include "platformpaths.h"

Q_LOGGING_CATEGORY(lcUpdatePackage, "quarnel.platform.updatepackage")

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

QStringList disarmAll()
{
    QStringList left;
    for (const char* ending : kEndings) {
        const QString package = PlatformPaths::programPath(targetName(QLatin1String(ending)));
        // Earlier versions copied under "<package>.part" first.
        for (const QString& path : {package, package + QStringLiteral(".part")}) {
            const QFileInfo info(path);
            if (!info.exists() && !info.isSymLink())
                continue;
            if (QFile::remove(path)) {
                qCWarning(lcUpdatePackage).noquote() << "disarmed" << path;
            } else {
                qCCritical(lcUpdatePackage).noquote() << path << "could not be removed: the next start may install it";
                left << path;
            }
        }
    }
    return left;
}

}  // namespace updatepackage
