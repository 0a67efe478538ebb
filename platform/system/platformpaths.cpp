/*
 * Maps host paths under a settable root and holds the program folder. Root and folder share one
 * mutex, so any thread can read or set them. path() and mountPoint() add the root; hostPath()
 * strips it again. isInside() and isRegularFileInside() test containment after links are resolved.
 * isHostRoot() detects folders that resolve to "/", and prepareDeskRoot() builds the folder tree a
 * desk root needs.
 */
#include "platformpaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QStringList>

namespace {
QMutex gMutex;
QString gRoot = QStringLiteral("/");
QString gProgramDir;

QString joinRoot(const QString& root, const QString& absolute)
{
    // A root that is empty or "/" leaves the path unchanged. Trailing slashes are cut, so root
    // "/tmp/r/" with "/dev/led" gives "/tmp/r/dev/led"; a relative argument gets a slash inserted.
    if (root.isEmpty() || root == QLatin1String("/"))
        return absolute;
    QString r = root;
    while (r.endsWith(QLatin1Char('/')))
        r.chop(1);
    if (absolute.startsWith(QLatin1Char('/')))
        return r + absolute;
    return r + QLatin1Char('/') + absolute;
}
}  // namespace

QString PlatformPaths::root()
{
    QMutexLocker lock(&gMutex);
    return gRoot;
}

void PlatformPaths::setRoot(const QString& root)
{
    QMutexLocker lock(&gMutex);
    // An empty root is stored as "/", so root() never returns an empty string.
    gRoot = root.isEmpty() ? QStringLiteral("/") : root;
}

QString PlatformPaths::path(const QString& absolute)
{
    // root() copies the root under the lock; the join itself runs unlocked.
    return joinRoot(root(), absolute);
}

QString PlatformPaths::mountPoint(int index)
{
    if (index < 0)
        return path(QStringLiteral("/mnt"));
    // For example, index 2 gives "<root>/mnt2"; no upper bound is checked here.
    return path(QStringLiteral("/mnt%1").arg(index));
}

QString PlatformPaths::programDir()
{
    QMutexLocker lock(&gMutex);
    // With no folder set, the current working folder is read again on each call.
    if (gProgramDir.isEmpty())
        return QDir::currentPath();
    return gProgramDir;
}

void PlatformPaths::setProgramDir(const QString& dir)
{
    QMutexLocker lock(&gMutex);
    // Relative folders are resolved against the working folder at the time of the call, then
    // cleaned.
    gProgramDir = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

QString PlatformPaths::programPath(const QString& relative)
{
    return QDir(programDir()).filePath(relative);
}

QString PlatformPaths::hostPath(const QString& rooted)
{
    const QString r = root();
    if (r.isEmpty() || r == QLatin1String("/"))
        return rooted;
    QString prefix = r;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    // With root "/tmp/r": "/tmp/r/dev/sdb1" becomes "/dev/sdb1" and "/tmp/r" becomes "/";
    // "/tmp/rx/a" is returned unchanged because the prefix must be followed by a slash.
    if (rooted == prefix)
        return QStringLiteral("/");
    if (rooted.startsWith(prefix + QLatin1Char('/')))
        return rooted.mid(prefix.size());
    return rooted;
}

bool PlatformPaths::isRegularFileInside(const QString& base, const QString& path)
{
    const QFileInfo info(path);
    // Links are refused even when they point inside base.
    return info.exists() && info.isFile() && !info.isSymLink() && isInside(base, path);
}

bool PlatformPaths::isInside(const QString& base, const QString& path)
{
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    // A base that does not exist has no canonical path, so nothing counts as inside it.
    if (canonicalBase.isEmpty())
        return false;
    // The path itself may not exist yet: check its nearest existing parent.
    QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    QString rest;
    // Walks up to the nearest existing ancestor, collecting the missing names in rest. With base
    // "/b" and path "/b/new/f", where "/b/new" is missing, rest becomes "new/f" and the result is
    // "/b/new/f", which is inside.
    while (canonical.isEmpty()) {
        rest = info.fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        // A missing "." or ".." component is refused outright, since cleanPath would otherwise
        // apply it after the existing part was resolved.
        if (info.fileName() == QLatin1String("..") || info.fileName() == QLatin1String("."))
            return false;
        const QString parent = info.absolutePath();
        // No ancestor exists up to the filesystem root.
        if (parent == info.absoluteFilePath())
            return false;
        info = QFileInfo(parent);
        canonical = info.canonicalFilePath();
    }
    const QString full = rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
    // The slash keeps "/b2" from counting as inside "/b".
    return full == canonicalBase || full.startsWith(canonicalBase + QLatin1Char('/'));
}

bool PlatformPaths::isHostRoot(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    QString resolved = info.canonicalFilePath();
    // A path that does not exist is cleaned instead of resolved, so "/tmp/.." still gives "/".
    if (resolved.isEmpty())
        resolved = QDir::cleanPath(info.absoluteFilePath());
    return resolved == QLatin1String("/");
}

bool PlatformPaths::isInstalledProgramDir(const QString& programDir)
{
    // False whenever the installed folder does not exist on this host.
    const QString installed = QFileInfo(QLatin1String(kInstalledProgramDir)).canonicalFilePath();
    return !installed.isEmpty() && QFileInfo(programDir).canonicalFilePath() == installed;
}

void PlatformPaths::prepareDeskRoot(const QString& root)
{
    QDir dir(root);
    const QStringList folders = {
        QStringLiteral("dev/disk/by-uuid"), QStringLiteral("dev/disk/by-path"),
        QStringLiteral("sys/class/backlight/intel_backlight"), QStringLiteral("proc"),
        QStringLiteral("run/udev/data"), QStringLiteral("etc"), QStringLiteral("mnt"),
        QStringLiteral("mnt0"), QStringLiteral("mnt1"), QStringLiteral("mnt2"),
        QStringLiteral("mnt3")};
    for (const QString& f : folders)
        dir.mkpath(f);
    const QString cpuinfo = dir.filePath(QStringLiteral("proc/cpuinfo"));
    // The copy is made only once; an existing cpuinfo is kept as it is.
    if (!QFile::exists(cpuinfo))
        QFile::copy(QStringLiteral("/proc/cpuinfo"), cpuinfo);
}

