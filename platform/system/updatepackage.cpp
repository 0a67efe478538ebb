#include "updatepackage.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include "filereplace.h"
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

namespace {

QStringList disarm(const QString& keep)
{
    QStringList left;
    bool removed = false;
    for (const char* ending : kEndings) {
        const QString name = targetName(QLatin1String(ending));
        const QString package = PlatformPaths::programPath(name);
        // Earlier versions copied under "<package>.part" first.
        for (const QString& path : {package, package + QStringLiteral(".part")}) {
            if (path == package && name == keep)
                continue;
            const QFileInfo info(path);
            if (!info.exists() && !info.isSymLink())
                continue;
            if (QFile::remove(path)) {
                removed = true;
                qCWarning(lcUpdatePackage).noquote() << "disarmed" << path;
            } else {
                qCCritical(lcUpdatePackage).noquote() << path << "could not be removed: the next start may install it";
                left << path;
            }
        }
    }
    // A removal a power cut takes back would arm the package again.
    if (removed && !flushToDevice(PlatformPaths::programDir()))
        qCWarning(lcUpdatePackage) << "the program folder did not reach the disk after disarming";
    return left;
}

}  // namespace

QStringList disarmAll()
{
    return disarm(QString());
}

QStringList disarmOthers(const QString& keep)
{
    return disarm(keep);
}

bool arm(const QString& source, const QString& ending, QString* error)
{
    const QString name = targetName(ending);
    if (endingOf(name) != ending) {
        if (error)
            *error = QStringLiteral("no package kind %1").arg(ending);
        return false;
    }
    const QStringList left = disarmOthers(name);
    QString reason = left.isEmpty() ? QString() : QStringLiteral("%1 could not be removed").arg(left.join(QLatin1String(", ")));
    if (left.isEmpty() && copyFileWhole(source, PlatformPaths::programPath(name), &reason)) {
        qCInfo(lcUpdatePackage).noquote() << "armed" << name << "from" << source;
        return true;
    }
    disarmAll();
    if (error)
        *error = reason;
    return false;
}

}  // namespace updatepackage
