#include "paragroupcopy.h"

#include <algorithm>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>

#include "filereplace.h"
#include "platformpaths.h"

Q_LOGGING_CATEGORY(lcParaGroup, "quarnel.persistence.paragroup")

namespace paragroup {

namespace {

constexpr int kMaxCameras = 8;
constexpr int kMaxDetections = 8;

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

bool isTemplateFolderName(const QString& name)
{
    static const QRegularExpression kTemplateFolder(QStringLiteral("^cammer[1-8][1-8]$"));
    return kTemplateFolder.match(name).hasMatch();
}

// Removes `path` whatever it is; a link goes, not what it points to.
bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Copies one file into the staging folder: read back from the device and
// checked against what was read while copying, so a copy that reads back
// otherwise refuses the swap. The swap flushes the staged folders itself.
bool copyStaged(const QString& source, const QString& target, QString* error)
{
    CopyOptions options;
    options.flushFolder = false;
    return copyFileWhole(source, target, error, nullptr, options);
}

// Copies the folder `from` into the new folder `to`. Every entry must be a
// plain file or folder whose canonical path lies inside `inside`: a link
// that leads out of the group makes the copy fail.
bool copyTree(const QString& from, const QString& to, const QString& inside, QString* error)
{
    if (!QDir().mkpath(to))
        return fail(error, QStringLiteral("cannot create %1").arg(to));
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString source = entry.absoluteFilePath();
        if (!PlatformPaths::isInside(inside, source))
            return fail(error, QStringLiteral("%1 leads out of the group").arg(source));
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!copyTree(source, target, inside, error))
                return false;
        } else if (entry.isFile()) {
            if (!copyStaged(source, target, error))
                return false;
        } else {
            return fail(error, QStringLiteral("%1 is no file or folder").arg(source));
        }
    }
    return true;
}

// A rename or a copy is only as lasting as the folder entry and the data
// behind it.
bool syncEntry(const QString& path)
{
    return !QFileInfo(path).isSymLink() && flushToDevice(path);
}

// Every file and folder of a tree, the folders after what they hold.
bool syncTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return true;
    if (info.isDir()) {
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (!syncTree(entry.absoluteFilePath()))
                return false;
        }
    }
    return syncEntry(path);
}

// Names, kinds and sizes of a tree, to check a moved tree against what it
// was before the move.
void manifest(const QString& path, const QString& prefix, QStringList* out)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        *out << prefix + QStringLiteral("/");
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : names)
            manifest(path + QLatin1Char('/') + name, prefix + QLatin1Char('/') + name, out);
    } else {
        *out << prefix + QLatin1Char(' ') + QString::number(info.exists() ? info.size() : -1);
    }
}

QStringList manifest(const QString& path)
{
    QStringList out;
    manifest(path, QString(), &out);
    return out;
}

constexpr const char* kJournal = "journal";
constexpr const char* kDone = "done";

bool isEntryName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'));
}

std::function<bool(int)>& swapStopHook()
{
    static std::function<bool(int)> hook;
    return hook;
}

// Puts the staged entries ("<staging>/new/<name>") in place of the target
// folder's, the replaced ones waiting in "<staging>/old". A journal written
// before the first rename lets the next start undo a swap that a power cut
// interrupted (recoverStaging); only once what was placed is on disk and
// checked does a "done" mark let the originals go.
class Swap
{
public:
    // `target` is `relative` (a folder name, or "." for the program folder)
    // inside the program folder.
    Swap(const QString& program, const QString& relative, const QString& staging)
        : _target(QDir(program).filePath(relative)),
          _relative(relative),
          _staging(staging),
          _staged(staging + QStringLiteral("/new")),
          _aside(staging + QStringLiteral("/old"))
    {
    }

    // False with the target folder as it was, or, when a stop came from the
    // test seam, with the journal left for the recovery.
    bool run(const QStringList& replaced, const QStringList& brought, QString* error)
    {
        QHash<QString, QStringList> expected;
        for (const QString& name : brought) {
            const QString staged = _staged + QLatin1Char('/') + name;
            if (!syncTree(staged))
                return fail(error, QStringLiteral("cannot flush %1").arg(staged));
            expected.insert(name, manifest(staged));
        }
        if (!writeJournal(replaced, brought, error))
            return false;

        int step = 0;
        for (const QString& name : replaced) {
            const QString current = _target + QLatin1Char('/') + name;
            const QFileInfo info(current);
            if (!info.exists() && !info.isSymLink())
                continue;
            if (!QFile::rename(current, _aside + QLatin1Char('/') + name)) {
                undo(replaced, brought);
                return fail(error, QStringLiteral("cannot move %1 aside").arg(current));
            }
            if (stopped(++step))
                return fail(error, QStringLiteral("stopped"));
        }
        for (const QString& name : brought) {
            if (!QFile::rename(_staged + QLatin1Char('/') + name, _target + QLatin1Char('/') + name)) {
                undo(replaced, brought);
                return fail(error, QStringLiteral("cannot put %1 in place").arg(name));
            }
            if (stopped(++step))
                return fail(error, QStringLiteral("stopped"));
        }

        // What was placed must be on disk and whole before the originals go.
        bool placed = syncEntry(_target) && syncEntry(_aside) && syncEntry(_staged);
        for (const QString& name : brought) {
            const QString path = _target + QLatin1Char('/') + name;
            if (!placed)
                break;
            if (!syncTree(path) || manifest(path) != expected.value(name))
                placed = fail(error, QStringLiteral("%1 is not what was staged").arg(path));
        }
        if (placed && !mark(kDone))
            placed = fail(error, QStringLiteral("cannot mark %1 done").arg(_staging));
        if (!placed) {
            if (error && error->isEmpty())
                *error = QStringLiteral("cannot flush %1").arg(_target);
            undo(replaced, brought);
            return false;
        }
        if (stopped(++step))
            return fail(error, QStringLiteral("stopped"));
        return true;
    }

    // Undoes whatever a swap of this journal got done: entries it placed go
    // back into `staged`, the ones it moved aside come back from `aside`.
    // Each step can be taken again, so an undo that stopped halfway is
    // finished by the next one. False when an entry could not go back: it
    // then still waits where it was, which must stay.
    static bool undo(const QString& target, const QString& staged, const QString& aside, const QStringList& replaced,
                     const QStringList& brought)
    {
        bool whole = true;
        for (const QString& name : brought) {
            const QString stagedEntry = staged + QLatin1Char('/') + name;
            const QFileInfo stagedInfo(stagedEntry);
            if (stagedInfo.exists() || stagedInfo.isSymLink())
                continue;  // never placed, or already back
            const QString placed = target + QLatin1Char('/') + name;
            const QFileInfo placedInfo(placed);
            if (!placedInfo.exists() && !placedInfo.isSymLink())
                continue;
            if (!QFile::rename(placed, stagedEntry)) {
                qCCritical(lcParaGroup).noquote() << "could not take back" << placed;
                whole = false;
            }
        }
        for (const QString& name : replaced) {
            const QString waiting = aside + QLatin1Char('/') + name;
            const QFileInfo info(waiting);
            if (!info.exists() && !info.isSymLink())
                continue;
            const QString home = target + QLatin1Char('/') + name;
            const QFileInfo there(home);
            bool back = false;
            if (!there.exists() && !there.isSymLink()) {
                back = QFile::rename(waiting, home);
            } else if (!brought.contains(name) || QFileInfo::exists(staged + QLatin1Char('/') + name)
                       || QFileInfo(staged + QLatin1Char('/') + name).isSymLink()) {
                // Something the swap did not place took the name meanwhile
                // (the launcher puts the factory "PARAM.db" where it finds
                // none): what waits aside is the station's own.
                back = replaceFileInOneStep(waiting, home);
                if (back)
                    qCWarning(lcParaGroup).noquote() << "put back" << name << "over a file the swap did not place";
            }
            if (!back) {
                qCCritical(lcParaGroup).noquote() << "could not put back" << name << "; it waits in" << aside;
                whole = false;
            }
        }
        if (!syncEntry(target) || !syncEntry(staged) || !syncEntry(aside))
            whole = false;
        return whole;
    }

private:
    void undo(const QStringList& replaced, const QStringList& brought)
    {
        // The journal goes only with nothing left to put back: the next
        // start tries again from it.
        if (undo(_target, _staged, _aside, replaced, brought))
            QFile::remove(_staging + QLatin1Char('/') + QLatin1String(kJournal));
        else
            _undoFailed = true;
    }

    bool stopped(int step)
    {
        _interrupted = swapStopHook() && swapStopHook()(step);
        return _interrupted;
    }

    bool writeJournal(const QStringList& replaced, const QStringList& brought, QString* error)
    {
        QStringList lines{QStringLiteral("target ") + _relative};
        for (const QString& name : replaced)
            lines << QStringLiteral("replace ") + name;
        for (const QString& name : brought)
            lines << QStringLiteral("bring ") + name;
        if (!writeFileWhole(_staging + QLatin1Char('/') + QLatin1String(kJournal),
                            lines.join(QLatin1Char('\n')).toUtf8() + '\n'))
            return fail(error, QStringLiteral("cannot write the journal in %1").arg(_staging));
        return true;
    }

    bool mark(const char* name)
    {
        return writeFileWhole(_staging + QLatin1Char('/') + QLatin1String(name), QByteArray());
    }

    QString _target;
    QString _relative;
    QString _staging;
    QString _staged;
    QString _aside;
    bool _interrupted = false;
    bool _undoFailed = false;

public:
    // The staging folder must stay for recoverInterrupted: the test seam
    // stopped the swap as a power cut would, or what was moved aside could
    // not be put back.
    bool leftForRecovery() const { return _interrupted || _undoFailed; }
};

// A staging folder left behind: a swap marked done keeps what it placed, a
// journaled one is undone, and one without a journal never touched the
// target. Then the folder goes.
bool recoverStaging(const QString& program, const QString& staging)
{
    const QFileInfo info(staging);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isSymLink() || !info.isDir())
        return removeEntry(staging);
    const bool done = QFileInfo::exists(staging + QLatin1Char('/') + QLatin1String(kDone));
    QFile journal(staging + QLatin1Char('/') + QLatin1String(kJournal));
    if (!done && journal.open(QIODevice::ReadOnly)) {
        QString relative;
        QStringList replaced;
        QStringList brought;
        bool valid = true;
        for (const QByteArray& raw : journal.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.isEmpty())
                continue;
            const QString word = line.section(QLatin1Char(' '), 0, 0);
            const QString rest = line.section(QLatin1Char(' '), 1);
            if (word == QLatin1String("target"))
                relative = rest;
            else if (word == QLatin1String("replace") && isEntryName(rest))
                replaced << rest;
            else if (word == QLatin1String("bring") && isEntryName(rest))
                brought << rest;
            else
                valid = false;
        }
        journal.close();
        const QString target = QDir(program).filePath(relative);
        if (!valid || relative.isEmpty() || !PlatformPaths::isInside(program, target)) {
            // Nothing can be put back safely: keep it all for a person to see.
            qCCritical(lcParaGroup).noquote() << "unreadable swap journal in" << staging << "left as it is";
            return false;
        }
        qCWarning(lcParaGroup).noquote() << "undoing an interrupted swap in" << target;
        if (!Swap::undo(target, staging + QStringLiteral("/new"), staging + QStringLiteral("/old"), replaced,
                        brought)) {
            // What waits in "old" is the only copy left: keep it all.
            qCCritical(lcParaGroup).noquote() << "the interrupted swap in" << target
                                              << "could not be undone;" << staging << "is kept";
            return false;
        }
    } else if (done) {
        qCInfo(lcParaGroup).noquote() << "finishing a swap that was done in" << staging;
    }
    if (!removeEntry(staging)) {
        qCWarning(lcParaGroup).noquote() << "could not remove" << staging;
        return false;
    }
    syncEntry(program);
    return true;
}

}  // namespace

NameCheck checkNewGroupName(const QString& name)
{
    static const QRegularExpression kNew(QStringLiteral("^[\\p{L}\\p{N}_-]+$"));
    if (name.isEmpty())
        return NameCheck::Empty;
    if (name.compare(QLatin1String(kDefaultGroup), Qt::CaseInsensitive) == 0)
        return NameCheck::Default;
    if (name.size() > kMaxNameChars || !kNew.match(name).hasMatch())
        return NameCheck::Unsafe;
    return NameCheck::Ok;
}

bool isSafeGroupName(const QString& name)
{
    static const QRegularExpression kSafe(
        QStringLiteral("^[\\p{L}\\p{N}_-]+(\\.[\\p{L}\\p{N}_-]+)*$"));
    return !name.isEmpty() && name.size() <= kMaxNameChars && kSafe.match(name).hasMatch();
}

QStringList groupFolders(const QString& programDir)
{
    QStringList names =
        QDir(programDir + QLatin1Char('/') + QLatin1String(kGroupFolder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Character-code order, as the stored group index is counted.
    std::sort(names.begin(), names.end());
    return names;
}

QString templateFolderName(int camera, int detect)
{
    return QStringLiteral("cammer%1%2").arg(camera).arg(detect);
}

QByteArray groupIndexText(int index)
{
    return QByteArray::number(index) + '\n';
}

bool restoreGroup(const QString& programDir, const QString& name, int cameras, int detections, QString* error)
{
    if (!isSafeGroupName(name))
        return fail(error, QStringLiteral("unsafe group name"));
    const QString program = QFileInfo(programDir).canonicalFilePath();
    if (program.isEmpty())
        return fail(error, QStringLiteral("no program folder %1").arg(programDir));
    const QString groups = program + QLatin1Char('/') + QLatin1String(kGroupFolder);
    const QString group = groups + QLatin1Char('/') + name;
    const QFileInfo groupInfo(group);
    if (!groupInfo.isDir() || !PlatformPaths::isInside(groups, group)
        || groupInfo.canonicalFilePath() == QFileInfo(groups).canonicalFilePath())
        return fail(error, QStringLiteral("no group folder %1").arg(group));
    const QString groupCanonical = groupInfo.canonicalFilePath();
    if (!QFileInfo(groupCanonical + QLatin1Char('/') + QLatin1String(kParamDb)).isFile())
        return fail(error, QStringLiteral("group %1 has no %2").arg(name, QLatin1String(kParamDb)));

    // A staging folder left by an interrupted swap is settled first.
    const QString staging = program + QLatin1Char('/') + QLatin1String(kStagingFolder);
    if (!recoverStaging(program, staging) || !QDir().mkpath(staging + QStringLiteral("/new"))
        || !QDir().mkpath(staging + QStringLiteral("/old")) || !PlatformPaths::isInside(program, staging))
        return fail(error, QStringLiteral("cannot prepare %1").arg(staging));
    const QString staged = staging + QStringLiteral("/new");

    QStringList brought;
    bool copied = true;
    const QFileInfoList entries = QDir(groupCanonical).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString entryName = entry.fileName();
        const bool paramDb = entryName == QLatin1String(kParamDb);
        if (!paramDb && !isTemplateFolderName(entryName))
            continue;
        const QString source = entry.absoluteFilePath();
        if (!PlatformPaths::isInside(groupCanonical, source)) {
            copied = fail(error, QStringLiteral("%1 leads out of the group").arg(source));
            break;
        }
        const QString target = staged + QLatin1Char('/') + entryName;
        if (paramDb) {
            if (!entry.isFile()) {
                copied = fail(error, QStringLiteral("%1 is no file").arg(source));
                break;
            }
            if (!copyStaged(source, target, error)) {
                copied = false;
                break;
            }
        } else if (!entry.isDir() || !copyTree(source, target, groupCanonical, error)) {
            if (!entry.isDir())
                fail(error, QStringLiteral("%1 is no folder").arg(source));
            copied = false;
            break;
        }
        if (!sameTree(source, target, error)) {
            copied = false;
            break;
        }
        brought << entryName;
    }

    // The index naming the group goes in with its settings, as the
    // parameter set writes it: a cut between the two would run the new
    // "PARAM.db" under the old group's name.
    if (copied) {
        const QString indexFile = staged + QLatin1Char('/') + QLatin1String(kGroupIndexFile);
        if (writeFileWhole(indexFile, groupIndexText(groupFolders(program).indexOf(name)), error))
            brought << QLatin1String(kGroupIndexFile);
        else
            copied = false;
    }
    // A folder where the station keeps one of these files is nobody's to
    // move aside.
    for (const char* file : {kParamDb, kGroupIndexFile}) {
        const QFileInfo inUse(program + QLatin1Char('/') + QLatin1String(file));
        if (copied && inUse.exists() && !inUse.isSymLink() && !inUse.isFile())
            copied = fail(error, QStringLiteral("%1 is in the way: no file").arg(inUse.filePath()));
    }

    bool swapped = false;
    if (copied) {
        QStringList replaced = brought;
        for (int c = 1; c <= std::min(cameras, kMaxCameras); ++c)
            for (int d = 1; d <= std::min(detections, kMaxDetections); ++d)
                if (!replaced.contains(templateFolderName(c, d)))
                    replaced << templateFolderName(c, d);
        Swap swap(program, QStringLiteral("."), staging);
        swapped = swap.run(replaced, brought, error);
        if (swap.leftForRecovery())
            return false;
    }
    if (!removeEntry(staging))
        qCWarning(lcParaGroup).noquote() << "could not remove" << staging;
    syncEntry(program);
    if (swapped)
        qCInfo(lcParaGroup).noquote() << "group" << name << "restored:" << brought.join(QLatin1Char(' '));
    return swapped;
}

QString existingGroupSpelling(const QString& programDir, const QString& name)
{
    for (const QString& folder : groupFolders(programDir)) {
        if (folder != QLatin1String(kDefaultGroup) && folder.compare(name, Qt::CaseInsensitive) == 0)
            return folder;
    }
    return QString();
}

bool sameTree(const QString& original, const QString& copy, QString* error)
{
    const QFileInfo from(original);
    const QFileInfo to(copy);
    if (from.isDir() != to.isDir() || from.isFile() != to.isFile() || !to.exists())
        return fail(error, QStringLiteral("%1 is not the same kind as %2").arg(copy, original));
    if (from.isFile()) {
        if (from.size() != to.size())
            return fail(error, QStringLiteral("%1 has %2 bytes, %3 has %4")
                                   .arg(copy)
                                   .arg(to.size())
                                   .arg(original)
                                   .arg(from.size()));
        return true;
    }
    const QDir::Filters filter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const QStringList names = QDir(original).entryList(filter, QDir::Name);
    const QStringList copied = QDir(copy).entryList(filter, QDir::Name);
    if (names != copied)
        return fail(error, QStringLiteral("%1 does not hold the entries of %2").arg(copy, original));
    for (const QString& name : names) {
        if (!sameTree(original + QLatin1Char('/') + name, copy + QLatin1Char('/') + name, error))
            return false;
    }
    return true;
}

bool backupGroup(const QString& programDir, const QString& name, int cameras, int detections, QString* error)
{
    if (checkNewGroupName(name) != NameCheck::Ok)
        return fail(error, QStringLiteral("group name not allowed"));
    const QString program = QFileInfo(programDir).canonicalFilePath();
    if (program.isEmpty())
        return fail(error, QStringLiteral("no program folder %1").arg(programDir));
    const QString groups = program + QLatin1Char('/') + QLatin1String(kGroupFolder);
    if (!QDir().mkpath(groups) || !PlatformPaths::isInside(program, groups))
        return fail(error, QStringLiteral("cannot create %1").arg(groups));
    const QString group = groups + QLatin1Char('/') + name;
    if (!PlatformPaths::isInside(groups, group))
        return fail(error, QStringLiteral("%1 lies outside %2").arg(group, groups));
    const QString paramDb = program + QLatin1Char('/') + QLatin1String(kParamDb);
    if (!QFileInfo(paramDb).isFile())
        return fail(error, QStringLiteral("no %1").arg(paramDb));

    const QString staging = program + QLatin1Char('/') + QLatin1String(kBackupStagingFolder);
    if (!recoverStaging(program, staging) || !QDir().mkpath(staging + QStringLiteral("/new/") + name)
        || !QDir().mkpath(staging + QStringLiteral("/old")) || !PlatformPaths::isInside(program, staging))
        return fail(error, QStringLiteral("cannot prepare %1").arg(staging));
    const QString staged = staging + QStringLiteral("/new/") + name;

    bool copied = true;
    for (int c = 1; copied && c <= std::min(cameras, kMaxCameras); ++c) {
        for (int d = 1; copied && d <= std::min(detections, kMaxDetections); ++d) {
            const QString folder = templateFolderName(c, d);
            const QFileInfo source(program + QLatin1Char('/') + folder);
            // A detection without templates yet has nothing to keep.
            if (!source.exists() && !source.isSymLink())
                continue;
            const QString canonical = source.canonicalFilePath();
            // A linked template folder would be saved as whatever it points at.
            if (source.isSymLink() || !source.isDir() || canonical.isEmpty()
                || !PlatformPaths::isInside(program, canonical)) {
                copied = fail(error, QStringLiteral("%1 is no template folder").arg(source.filePath()));
                break;
            }
            const QString target = staged + QLatin1Char('/') + folder;
            copied = copyTree(canonical, target, canonical, error) && sameTree(canonical, target, error);
        }
    }
    if (copied) {
        const QString target = staged + QLatin1Char('/') + QLatin1String(kParamDb);
        copied = copyStaged(paramDb, target, error) && sameTree(paramDb, target, error);
    }

    bool swapped = false;
    if (copied) {
        Swap swap(program, QLatin1String(kGroupFolder), staging);
        swapped = swap.run({name}, {name}, error);
        if (swap.leftForRecovery())
            return false;
    }
    if (!removeEntry(staging))
        qCWarning(lcParaGroup).noquote() << "could not remove" << staging;
    syncEntry(program);
    if (swapped)
        qCInfo(lcParaGroup).noquote() << "group" << name << "saved";
    return swapped;
}

bool recoverInterrupted(const QString& programDir)
{
    const QString program = QFileInfo(programDir).canonicalFilePath();
    if (program.isEmpty())
        return true;
    bool ok = true;
    for (const char* folder : {kStagingFolder, kBackupStagingFolder}) {
        if (!recoverStaging(program, program + QLatin1Char('/') + QLatin1String(folder)))
            ok = false;
    }
    return ok;
}

void setSwapStopForTest(std::function<bool(int step)> stop)
{
    swapStopHook() = std::move(stop);
}

bool removeGroup(const QString& programDir, const QString& name, QString* error)
{
    if (!isSafeGroupName(name) || name == QLatin1String(kDefaultGroup))
        return fail(error, QStringLiteral("group name not allowed"));
    const QString program = QFileInfo(programDir).canonicalFilePath();
    if (program.isEmpty())
        return fail(error, QStringLiteral("no program folder %1").arg(programDir));
    const QString groups = program + QLatin1Char('/') + QLatin1String(kGroupFolder);
    const QString group = groups + QLatin1Char('/') + name;
    const QFileInfo info(group);
    if (!info.isSymLink() && !PlatformPaths::isInside(groups, group))
        return fail(error, QStringLiteral("%1 lies outside %2").arg(group, groups));
    if (!removeEntry(group))
        return fail(error, QStringLiteral("cannot remove %1").arg(group));
    return true;
}

}  // namespace paragroup
