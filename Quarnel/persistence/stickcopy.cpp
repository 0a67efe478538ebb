#include "stickcopy.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include "copy2movedisk.h"
#include "platformpaths.h"

namespace {

Q_LOGGING_CATEGORY(lcStickCopy, "quarnel.persistence.stickcopy")

FileFlush gPlainFlush;
FileFlush* gFlush = nullptr;

constexpr qint64 kChunk = 1 << 20;

// Drops the cached pages of an open file, so the next read comes from the device.
void dropPages(int fd)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

}  // namespace

bool FileFlush::flush(int fd, const QString&)
{
    return ::fsync(fd) == 0;
}

FileFlush& FileFlush::instance()
{
    return gFlush ? *gFlush : gPlainFlush;
}

void FileFlush::install(FileFlush* flush)
{
    gFlush = flush;
}

bool flushToDevice(const QString& path)
{
    const bool folder = QFileInfo(path).isDir();
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = FileFlush::instance().flush(fd, path);
    ::close(fd);
    return ok;
}

StickCopy::StickCopy(const QString& mountPath, const QString& device)
    : _mountPath(mountPath), _device(device), _stickCanonical(QFileInfo(mountPath).canonicalFilePath())
{
}

bool StickCopy::fail(const QString& what)
{
    _failures << what;
    qCWarning(lcStickCopy).noquote() << "stick copy:" << what;
    return false;
}

bool StickCopy::stickThere()
{
    if (_stickGone)
        return false;
    if (Copy2MoveDisk::isMounted(_mountPath, _device) && !_stickCanonical.isEmpty())
        return true;
    _stickGone = true;
    return fail(QStringLiteral("the stick is no longer mounted on %1").arg(_mountPath));
}

bool StickCopy::onStick(const QString& path) const
{
    return PlatformPaths::isInside(_mountPath, path);
}

bool StickCopy::flushPath(const QString& path)
{
    return flushToDevice(path) || fail(QStringLiteral("%1 did not reach the stick (flush failed)").arg(path));
}

bool StickCopy::makeDir(const QString& dir)
{
    if (!stickThere())
        return false;
    const QString clean = QDir::cleanPath(dir);
    if (!onStick(clean))
        return fail(QStringLiteral("%1 is not on the stick").arg(clean));
    // Each missing level on its own, so every new folder gets flushed too.
    QStringList missing;
    for (QString level = clean; !QFileInfo(level).isDir(); level = QFileInfo(level).absolutePath()) {
        if (QFileInfo::exists(level) || QFileInfo(level).isSymLink())
            return fail(QStringLiteral("%1 is in the way on the stick").arg(level));
        missing.prepend(level);
    }
    for (const QString& level : missing) {
        if (!stickThere())
            return false;
        if (!QDir().mkdir(level))
            return fail(QStringLiteral("could not create %1").arg(level));
        _dirtyFolders << level << QFileInfo(level).absolutePath();
    }
    return true;
}

bool StickCopy::copyFile(const QString& from, const QString& to)
{
    if (!stickThere())
        return false;
    if (!onStick(to))
        return fail(QStringLiteral("%1 is not on the stick").arg(to));
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(from));
    if (QFileInfo(to).isSymLink() || QFileInfo(to).isDir())
        return fail(QStringLiteral("%1 is in the way on the stick").arg(to));
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1: %2").arg(to, target.errorString()));
    _dirtyFolders << QFileInfo(to).absolutePath();
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunk);
        if (chunk.isEmpty() && !source.atEnd())
            return fail(QStringLiteral("cannot read %1").arg(from));
        // A stick pulled halfway must not take the rest onto the system disk.
        if (!stickThere())
            return false;
        if (target.write(chunk) != chunk.size())
            return fail(QStringLiteral("cannot write %1: %2").arg(to, target.errorString()));
    }
    if (!target.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(to, target.errorString()));
    if (!FileFlush::instance().flush(target.handle(), to))
        return fail(QStringLiteral("%1 did not reach the stick (flush failed)").arg(to));
    dropPages(target.handle());
    target.close();
    _copies.append(qMakePair(from, to));
    return stickThere();
}

bool StickCopy::copyTree(const QString& from, const QString& to, bool mayExist)
{
    const QFileInfo info(from);
    if (info.isSymLink()) {
        qCInfo(lcStickCopy).noquote() << "not copied (a link):" << from;
        return true;
    }
    // The program folder may hold the mount point: never the stick into itself.
    if (!_stickCanonical.isEmpty() && PlatformPaths::isInside(_stickCanonical, info.absoluteFilePath()))
        return true;
    if (info.isFile())
        return copyFile(from, to);
    if (!info.isDir()) {
        qCInfo(lcStickCopy).noquote() << "not copied (no file or folder):" << from;
        return true;
    }
    if (!mayExist && QFileInfo::exists(to))
        return fail(QStringLiteral("%1 exists on the stick already").arg(to));
    if (!makeDir(to))
        return false;
    const QFileInfoList entries = QDir(from).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!copyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName()))
            return false;
    }
    return true;
}

bool StickCopy::sameContent(const QString& original, const QString& copy)
{
    QFile first(original);
    QFile second(copy);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    if (first.size() != second.size())
        return false;
    // What the stick holds, not what this machine still has in memory.
    dropPages(second.handle());
    while (!first.atEnd()) {
        const QByteArray x = first.read(kChunk);
        const QByteArray y = second.read(kChunk);
        if (x.isEmpty() || x != y)
            return false;
    }
    return second.atEnd();
}

bool StickCopy::finish()
{
    if (failed() || !stickThere())
        return false;
    // Deepest first: a folder's entry in its parent is flushed after its content.
    QStringList folders = _dirtyFolders.values();
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders) {
        if (!onStick(folder))
            continue;  // the mount point's own parent lies on the system disk
        if (!stickThere() || !flushPath(folder))
            return false;
    }
    for (const auto& copy : _copies) {
        if (!stickThere())
            return false;
        if (!sameContent(copy.first, copy.second))
            return fail(QStringLiteral("%1 does not read back as written").arg(copy.second));
    }
    return stickThere();
}

QStringList StickCopy::copiedSources() const
{
    QStringList sources;
    for (const auto& copy : _copies)
        sources << copy.first;
    return sources;
}

QStringList removeCopiedOriginals(const QStringList& files, const QString& base)
{
    QStringList left;
    for (const QString& file : files) {
        if (!QFile::remove(file) && QFileInfo::exists(file))
            left << file;
    }
    // Folders emptied by that go too, deepest first; rmdir keeps any that
    // received a file meanwhile.
    QStringList folders;
    QDirIterator it(base, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        if (!QFileInfo(folder).isSymLink())
            folders << folder;
    }
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders)
        QDir().rmdir(folder);
    return left;
}
