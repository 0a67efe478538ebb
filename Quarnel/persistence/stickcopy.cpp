#include "stickcopy.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include <algorithm>

#include "diskmanager.h"
#include "platformpaths.h"

namespace {

Q_LOGGING_CATEGORY(lcStickCopy, "quarnel.persistence.stickcopy")

}  // namespace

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
    if (DiskManager::isMounted(_mountPath, _device) && !_stickCanonical.isEmpty())
        return true;
    _stickGone = true;
    return fail(QStringLiteral("the stick is no longer mounted on %1").arg(_mountPath));
}

bool StickCopy::mayGoOn()
{
    if (_stopped)
        return false;
    if (_stop && _stop()) {
        _stopped = true;
        return fail(QStringLiteral("stopped after %1 file(s) copied").arg(_copies.size()));
    }
    return stickThere();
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
    if (!mayGoOn())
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
        if (!mayGoOn())
            return false;
        if (!QDir().mkdir(level))
            return fail(QStringLiteral("could not create %1").arg(level));
        _dirtyFolders << level << QFileInfo(level).absolutePath();
    }
    return true;
}

bool StickCopy::copyFile(const QString& from, const QString& to)
{
    if (!mayGoOn())
        return false;
    if (!onStick(to))
        return fail(QStringLiteral("%1 is not on the stick").arg(to));
    if (QFileInfo(to).isSymLink() || QFileInfo(to).isDir())
        return fail(QStringLiteral("%1 is in the way on the stick").arg(to));
    _dirtyFolders << QFileInfo(to).absolutePath();
    CopyOptions options;
    // A stick pulled halfway must not take the rest onto the system disk;
    // a stop drops the file under way.
    options.keepGoing = [this] { return mayGoOn(); };
    // finish() flushes the folders and reads every copy back once all is written.
    options.readBack = false;
    options.flushFolder = false;
    Copy copy{from, to, CopiedFile()};
    QString error;
    if (!copyFileWhole(from, to, &error, &copy.copied, options))
        return _stickGone || _stopped ? false : fail(error);
    _copies.append(copy);
    return mayGoOn();
}

bool StickCopy::copyTree(const QString& from, const QString& to, bool mayExist)
{
    const QFileInfo info(from);
    if (info.isSymLink()) {
        qCInfo(lcStickCopy).noquote() << "not copied (a link):" << from;
        return true;
    }
    // Half a file under a whole-file write's temporary name: a write under
    // way, or one a cut left. Nobody can use it; a package-sized one would
    // fill the stick.
    if (info.isFile() && isWholeWriteTemporary(info.fileName())) {
        qCInfo(lcStickCopy).noquote() << "not copied (a half-written temporary):" << from;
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

bool StickCopy::flushFolders()
{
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
    return true;
}

bool StickCopy::finish()
{
    // Each copy's bytes reached the stick before it took its name; only the
    // names are left to keep.
    if (_stopped) {
        if (stickThere())
            flushFolders();
        return false;
    }
    if (failed() || !stickThere())
        return false;
    if (!flushFolders())
        return false;
    // Against what was read while copying: the original may have moved on.
    for (const Copy& copy : _copies) {
        if (!stickThere())
            return false;
        if (!readsBackAs(copy.target, copy.copied))
            return fail(QStringLiteral("%1 does not read back as written").arg(copy.target));
    }
    return stickThere();
}

QStringList StickCopy::copiedSources() const
{
    QStringList sources;
    for (const Copy& copy : _copies)
        sources << copy.source;
    return sources;
}

QStringList StickCopy::unchangedSources() const
{
    QStringList sources;
    for (const Copy& copy : _copies) {
        const CopiedFile now = fileDigest(copy.source);
        if (now.size == copy.copied.size && now.sha256 == copy.copied.sha256)
            sources << copy.source;
        else
            qCInfo(lcStickCopy).noquote() << copy.source << "changed after it was copied; it stays";
    }
    return sources;
}

bool StickCopy::sourcesUnchanged(const QString& folder) const
{
    for (const Copy& copy : _copies) {
        if (!PlatformPaths::isInside(folder, copy.source))
            continue;
        const CopiedFile now = fileDigest(copy.source);
        if (now.size != copy.copied.size || now.sha256 != copy.copied.sha256) {
            qCInfo(lcStickCopy).noquote() << copy.source << "changed after it was copied";
            return false;
        }
    }
    return true;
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
