#include "filereplace.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryFile>

Q_LOGGING_CATEGORY(lcFileWrite, "quarnel.platform.filewrite")

namespace {

FileFlush gPlainFlush;
FileFlush* gFlush = nullptr;

constexpr qint64 kChunk = 1 << 20;

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Drops the cached pages of an open file, so the next read comes from the device.
void dropPages(int fd)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

// Reads `in` to its end, taking length and hash of what was read; `each`
// gets every piece and may stop the reading by returning false (false then).
bool readHashing(QIODevice& in, CopiedFile* digest, const std::function<bool(const QByteArray&)>& each = nullptr)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    digest->size = 0;
    while (true) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty())
            break;
        if (each && !each(chunk))
            return false;
        hash.addData(chunk);
        digest->size += chunk.size();
    }
    digest->sha256 = hash.result();
    return true;
}

// The mode a new file gets from open(2) under the process's umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary beside `target`, in its folder, so the rename stays on one
// file system and is one step.
bool openTemporary(QTemporaryFile& temp, const QString& target, QString* error)
{
    const QFileInfo info(target);
    if (info.isDir())
        return fail(error, QStringLiteral("%1 is a folder").arg(target));
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        return fail(error, QStringLiteral("no folder %1").arg(folder.path()));
    temp.setFileTemplate(folder.filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".XXXXXX")));
    if (!temp.open())
        return fail(error, QStringLiteral("cannot write in %1: %2").arg(folder.path(), temp.errorString()));
    return true;
}

// The written temporary, flushed, checked and given the right mode, takes the
// target's name; then the folder entry is flushed. `newMode` is the mode of a
// target that did not exist; `exactMode`, when set, the mode whatever existed.
bool placeTemporary(QTemporaryFile& temp, const QString& target, mode_t newMode, const CopiedFile* expected,
                    bool flushFolder, QString* error, int exactMode = -1)
{
    if (!temp.flush())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temp.fileName(), temp.errorString()));
    if (!FileFlush::instance().flush(temp.handle(), temp.fileName()))
        return fail(error, QStringLiteral("%1 did not reach the device (flush failed)").arg(temp.fileName()));
    if (expected && !readsBackAs(temp.fileName(), *expected))
        return fail(error, QStringLiteral("%1 does not read back as written").arg(temp.fileName()));

    // A file that is replaced keeps its own mode and owner.
    struct stat existing;
    struct stat written;
    if (::fstat(temp.handle(), &written) != 0)
        return fail(error, QStringLiteral("cannot read the mode of %1").arg(temp.fileName()));
    const bool replacing = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    const mode_t mode = exactMode >= 0 ? mode_t(exactMode) : replacing ? (existing.st_mode & 07777) : newMode;
    if ((written.st_mode & 07777) != mode && ::fchmod(temp.handle(), mode) != 0 && (replacing || exactMode >= 0))
        return fail(error, QStringLiteral("cannot give %1 the mode of %2").arg(temp.fileName(), target));
    if (replacing && (written.st_uid != existing.st_uid || written.st_gid != existing.st_gid)
        && ::fchown(temp.handle(), existing.st_uid, existing.st_gid) != 0)
        qCWarning(lcFileWrite).noquote() << "cannot give" << target << "its old owner back";

    temp.close();
    if (!replaceFileInOneStep(temp.fileName(), target))
        return fail(error, QStringLiteral("cannot put %1 in place").arg(target));
    temp.setAutoRemove(false);
    // The new name lasts only once the folder's entry is on the device.
    const QString folder = QFileInfo(target).absolutePath();
    if (flushFolder && !flushToDevice(folder))
        return fail(error, QStringLiteral("the folder %1 did not reach the device (flush failed)").arg(folder));
    return true;
}

}  // namespace

bool replaceFileInOneStep(const QString& temporary, const QString& target)
{
    // rename(2) replaces an existing target atomically; QFile::rename refuses
    // to replace one, and removing it first would leave a moment without it.
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0;
}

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
    const int fd = ::open(QFile::encodeName(path).constData(),
                          folder ? (O_RDONLY | O_DIRECTORY | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return false;
    const bool ok = FileFlush::instance().flush(fd, path);
    ::close(fd);
    return ok;
}

bool writeFileWhole(const QString& target, const QByteArray& content, QString* error)
{
    return writeFileWhole(
        target, [&content](QIODevice& out) { return out.write(content) == content.size(); }, error);
}

bool writeFileWhole(const QString& target, const std::function<bool(QIODevice&)>& write, QString* error)
{
    QTemporaryFile temp;
    if (!openTemporary(temp, target, error))
        return false;
    if (!write(temp))
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temp.fileName(), temp.errorString()));
    return placeTemporary(temp, target, newFileMode(), nullptr, true, error);
}

bool writePrivateFileWhole(const QString& target, const QByteArray& content, QString* error)
{
    // The temporary is created owner-only and keeps that mode.
    QTemporaryFile temp;
    if (!openTemporary(temp, target, error))
        return false;
    if (temp.write(content) != content.size())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temp.fileName(), temp.errorString()));
    return placeTemporary(temp, target, 0600, nullptr, true, error, 0600);
}

bool copyFileWhole(const QString& source, const QString& target, QString* error, CopiedFile* copied,
                   const CopyOptions& options)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        return fail(error, QStringLiteral("no file %1").arg(source));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
    QTemporaryFile temp;
    if (!openTemporary(temp, target, error))
        return false;

    CopiedFile digest;
    QString stopped;
    const bool whole = readHashing(in, &digest, [&](const QByteArray& chunk) {
        if (options.keepGoing && !options.keepGoing())
            stopped = QStringLiteral("copy of %1 stopped").arg(source);
        else if (temp.write(chunk) != chunk.size())
            stopped = QStringLiteral("cannot write %1: %2").arg(temp.fileName(), temp.errorString());
        return stopped.isEmpty();
    });
    if (!whole)
        return fail(error, stopped);
    if (in.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("reading %1 stopped after %2 bytes").arg(source).arg(digest.size));

    struct stat sourceStat;
    const mode_t sourceMode = ::fstat(in.handle(), &sourceStat) == 0 ? (sourceStat.st_mode & 07777) : newFileMode();
    if (!placeTemporary(temp, target, sourceMode, options.readBack ? &digest : nullptr, options.flushFolder, error))
        return false;
    if (copied)
        *copied = digest;
    return true;
}

bool readsBackAs(const QString& path, const CopiedFile& expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // What the device holds, not what this machine still has in memory.
    dropPages(file.handle());
    CopiedFile found;
    readHashing(file, &found);
    return file.error() == QFileDevice::NoError && found.size == expected.size && found.sha256 == expected.sha256;
}

CopiedFile fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CopiedFile();
    CopiedFile digest;
    readHashing(file, &digest);
    if (file.error() != QFileDevice::NoError)
        return CopiedFile();
    return digest;
}
