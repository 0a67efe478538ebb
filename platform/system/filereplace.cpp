#include "filereplace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

Q_LOGGING_CATEGORY(lcFileWrite, "quarnel.platform.filewrite")

namespace {

FileFlush gPlainFlush;
// Installed by tests on their thread, read by every writer thread.
std::atomic<FileFlush*> gFlush{nullptr};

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

// The temporary beside a target, in its folder, so the rename stays on one
// file system and is one step. Made with O_EXCL under a fresh name and the
// mode given, which the kernel narrows by the umask: the process's umask is
// never touched, as other threads create files meanwhile. Removed again
// unless it took the target's place.
class Temporary
{
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary()
    {
        if (_path.isEmpty() || _placed)
            return;
        _file.close();
        ::unlink(QFile::encodeName(_path).constData());
    }

    bool open(const QString& target, mode_t mode, QString* error)
    {
        const QFileInfo info(target);
        if (info.isDir())
            return fail(error, QStringLiteral("%1 is a folder").arg(target));
        const QDir folder = info.absoluteDir();
        if (!folder.exists())
            return fail(error, QStringLiteral("no folder %1").arg(folder.path()));
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString tag;
            for (int i = 0; i < 6; ++i)
                tag += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters)) - 1)]);
            const QString path = folder.filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.') + tag
                                                 + QLatin1String(kWholeWriteMark));
            const QByteArray name = QFile::encodeName(path);
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return fail(error, QStringLiteral("cannot write in %1: %2").arg(folder.path(), qt_error_string(errno)));
            }
            if (!_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                ::unlink(name.constData());
                return fail(error, QStringLiteral("cannot write %1: %2").arg(path, _file.errorString()));
            }
            _path = path;
            return true;
        }
        return fail(error, QStringLiteral("no free temporary name in %1").arg(folder.path()));
    }

    QFile& file() { return _file; }
    const QString& path() const { return _path; }
    void placed() { _placed = true; }

private:
    QFile _file;
    QString _path;
    bool _placed = false;
};

// The process's umask as the kernel shows it: setting it to learn it would
// change it for a moment under the other threads' feet. The process's own
// file, never one of a stand-in root. Unreadable: the narrowest, 077.
mode_t processUmask()
{
    mode_t mask = 077;
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = mode_t(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// The written temporary, given the right mode, flushed and checked, takes
// the target's name (with `keepExisting` only where no file has it); then
// the folder entry is flushed. A target that is replaced keeps its mode;
// `newMode` is the mode of a target that did not exist (-1: the mode the
// temporary was made with); `exactMode`, when set, the mode whatever existed.
bool placeTemporary(Temporary& temp, const QString& target, int newMode, const CopiedFile* expected,
                    bool flushFolder, QString* error, int exactMode = -1, bool keepExisting = false)
{
    QFile& file = temp.file();
    if (!file.flush())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temp.path(), file.errorString()));

    // A file that is replaced keeps its own mode and owner; set before the
    // flush, so the mode lasts with the content.
    struct stat existing;
    struct stat written;
    if (::fstat(file.handle(), &written) != 0)
        return fail(error, QStringLiteral("cannot read the mode of %1").arg(temp.path()));
    const bool replacing = !keepExisting && ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    const int mode = exactMode >= 0 ? exactMode : replacing ? int(existing.st_mode & 07777) : newMode;
    if (mode >= 0 && (written.st_mode & 07777) != mode_t(mode) && ::fchmod(file.handle(), mode_t(mode)) != 0
        && (replacing || exactMode >= 0))
        return fail(error, QStringLiteral("cannot give %1 the mode of %2").arg(temp.path(), target));
    if (replacing && (written.st_uid != existing.st_uid || written.st_gid != existing.st_gid)
        && ::fchown(file.handle(), existing.st_uid, existing.st_gid) != 0)
        qCWarning(lcFileWrite).noquote() << "cannot give" << target << "its old owner back";

    if (!FileFlush::instance().flush(file.handle(), temp.path()))
        return fail(error, QStringLiteral("%1 did not reach the device (flush failed)").arg(temp.path()));
    if (expected && !readsBackAs(temp.path(), *expected))
        return fail(error, QStringLiteral("%1 does not read back as written").arg(temp.path()));

    file.close();
    if (keepExisting) {
        const PlaceIfMissing placement = placeFileIfMissing(temp.path(), target);
        if (placement == PlaceIfMissing::Exists)
            return fail(error, QStringLiteral("%1 is there already; it stays").arg(target));
        if (placement != PlaceIfMissing::Placed)
            return fail(error, QStringLiteral("cannot put %1 in place").arg(target));
    } else if (!replaceFileInOneStep(temp.path(), target)) {
        return fail(error, QStringLiteral("cannot put %1 in place").arg(target));
    }
    temp.placed();
    // The new name lasts only once the folder's entry is on the device.
    const QString folder = QFileInfo(target).absolutePath();
    if (flushFolder && !flushToDevice(folder))
        return fail(error, QStringLiteral("the folder %1 did not reach the device (flush failed)").arg(folder));
    return true;
}

// Removes the temporaries in `folder`, and with `recursive` in its folders
// on the device `device`; links are not followed.
void removeTemporariesIn(const QString& folder, dev_t device, bool recursive, int* removed)
{
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({QLatin1Char('*') + QLatin1String(kWholeWriteMark)}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        if (file.isSymLink() || !isWholeWriteTemporary(file.fileName()))
            continue;
        if (QFile::remove(file.absoluteFilePath())) {
            ++*removed;
            qCInfo(lcFileWrite).noquote() << "removed a half-written file:" << file.absoluteFilePath();
        } else {
            qCWarning(lcFileWrite).noquote() << "half-written file could not be removed:" << file.absoluteFilePath();
        }
    }
    if (!recursive)
        return;
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        struct stat info;
        if (::lstat(QFile::encodeName(sub.absoluteFilePath()).constData(), &info) == 0 && S_ISDIR(info.st_mode)
            && info.st_dev == device)
            removeTemporariesIn(sub.absoluteFilePath(), device, true, removed);
    }
}

}  // namespace

bool isWholeWriteTemporary(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}")
                                            + QRegularExpression::escape(QLatin1String(kWholeWriteMark))
                                            + QLatin1Char('$'));
    return pattern.match(fileName).hasMatch();
}

int removeWholeWriteTemporaries(const QString& folder, bool recursive)
{
    struct stat info;
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return 0;
    int removed = 0;
    removeTemporariesIn(folder, info.st_dev, recursive, &removed);
    return removed;
}

bool replaceFileInOneStep(const QString& temporary, const QString& target)
{
    // rename(2) replaces an existing target atomically; QFile::rename refuses
    // to replace one, and removing it first would leave a moment without it.
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0;
}

PlaceIfMissing placeFileIfMissing(const QString& temporary, const QString& target)
{
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return PlaceIfMissing::Placed;
    if (errno == EEXIST)
        return PlaceIfMissing::Exists;
    if (errno != EINVAL && errno != ENOSYS)
        return PlaceIfMissing::Failed;
    // A file system without that rename: link() makes the second name only
    // where none exists, then the temporary's own name goes.
    if (::link(from.constData(), to.constData()) != 0)
        return errno == EEXIST ? PlaceIfMissing::Exists : PlaceIfMissing::Failed;
    if (::unlink(from.constData()) != 0)
        qCWarning(lcFileWrite).noquote() << "placed" << target << "but its temporary name stays:" << temporary;
    return PlaceIfMissing::Placed;
}

bool FileFlush::flush(int fd, const QString&)
{
    return ::fsync(fd) == 0;
}

FileFlush& FileFlush::instance()
{
    FileFlush* flush = gFlush.load();
    return flush ? *flush : gPlainFlush;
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

bool writeFileWhole(const QString& target, const std::function<bool(QIODevice&)>& write, QString* error,
                    bool flushFolder)
{
    // A new file takes the usual mode (0666 less the umask) from its
    // creation on; one that replaces a file is the owner's only until it
    // takes that file's mode, so no one reads it meanwhile whom the old file
    // kept out.
    const bool replacing = QFileInfo::exists(target);
    Temporary temp;
    if (!temp.open(target, replacing ? 0600 : 0666, error))
        return false;
    if (!write(temp.file()))
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temp.path(), temp.file().errorString()));
    return placeTemporary(temp, target, -1, nullptr, flushFolder, error);
}

bool writePrivateFileWhole(const QString& target, const QByteArray& content, QString* error)
{
    // The temporary is created owner-only and keeps that mode.
    Temporary temp;
    if (!temp.open(target, 0600, error))
        return false;
    if (temp.file().write(content) != content.size())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temp.path(), temp.file().errorString()));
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
    // A new copy takes the source's rights once whole, less write for others
    // and the special bits, under the umask; until then it is the owner's only.
    struct stat sourceStat;
    const int newMode =
        ::fstat(in.handle(), &sourceStat) == 0 ? int(sourceStat.st_mode & 0775 & ~processUmask()) : -1;
    Temporary temp;
    if (!temp.open(target, 0600, error))
        return false;

    CopiedFile digest;
    QString stopped;
    const bool whole = readHashing(in, &digest, [&](const QByteArray& chunk) {
        if (options.keepGoing && !options.keepGoing())
            stopped = QStringLiteral("copy of %1 stopped").arg(source);
        else if (temp.file().write(chunk) != chunk.size())
            stopped = QStringLiteral("cannot write %1: %2").arg(temp.path(), temp.file().errorString());
        return stopped.isEmpty();
    });
    if (!whole)
        return fail(error, stopped);
    if (in.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("reading %1 stopped after %2 bytes").arg(source).arg(digest.size));

    if (!placeTemporary(temp, target, newMode, options.readBack ? &digest : nullptr, options.flushFolder, error, -1,
                        options.keepExisting))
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
