#include "paragroupcopy.h"

#include <algorithm>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>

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
            if (!QFile::copy(source, target))
                return fail(error, QStringLiteral("cannot copy %1").arg(source));
        } else {
            return fail(error, QStringLiteral("%1 is no file or folder").arg(source));
        }
    }
    return true;
}

// Puts the staged entries in place of the program folder's: what is replaced
// moves aside first and comes back should any step fail.
class Swap
{
public:
    Swap(const QString& programDir, const QString& staged, const QString& aside)
        : _program(programDir), _staged(staged), _aside(aside)
    {
    }

    bool run(const QStringList& replaced, const QStringList& brought, QString* error)
    {
        for (const QString& name : replaced) {
            const QString current = _program + QLatin1Char('/') + name;
            const QFileInfo info(current);
            if (!info.exists() && !info.isSymLink())
                continue;
            if (!QFile::rename(current, _aside + QLatin1Char('/') + name)) {
                undo();
                return fail(error, QStringLiteral("cannot move %1 aside").arg(current));
            }
            _movedAside << name;
        }
        for (const QString& name : brought) {
            if (!QFile::rename(_staged + QLatin1Char('/') + name, _program + QLatin1Char('/') + name)) {
                undo();
                return fail(error, QStringLiteral("cannot put %1 in place").arg(name));
            }
            _placed << name;
        }
        return true;
    }

private:
    void undo()
    {
        for (const QString& name : _placed)
            removeEntry(_program + QLatin1Char('/') + name);
        for (const QString& name : _movedAside) {
            if (!QFile::rename(_aside + QLatin1Char('/') + name, _program + QLatin1Char('/') + name))
                qCCritical(lcParaGroup).noquote() << "could not put back" << name;
        }
    }

    QString _program;
    QString _staged;
    QString _aside;
    QStringList _movedAside;
    QStringList _placed;
};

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

    // A staging folder left by an interrupted restore goes first.
    const QString staging = program + QLatin1Char('/') + QLatin1String(kStagingFolder);
    if (!removeEntry(staging) || !QDir().mkpath(staging + QStringLiteral("/new"))
        || !QDir().mkpath(staging + QStringLiteral("/old")) || !PlatformPaths::isInside(program, staging))
        return fail(error, QStringLiteral("cannot prepare %1").arg(staging));
    const QString staged = staging + QStringLiteral("/new");
    const QString aside = staging + QStringLiteral("/old");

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
            if (!entry.isFile() || !QFile::copy(source, target)) {
                copied = fail(error, QStringLiteral("cannot copy %1").arg(source));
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

    bool swapped = false;
    if (copied) {
        QStringList replaced = brought;
        for (int c = 1; c <= std::min(cameras, kMaxCameras); ++c)
            for (int d = 1; d <= std::min(detections, kMaxDetections); ++d)
                if (!replaced.contains(templateFolderName(c, d)))
                    replaced << templateFolderName(c, d);
        swapped = Swap(program, staged, aside).run(replaced, brought, error);
    }
    if (!removeEntry(staging))
        qCWarning(lcParaGroup).noquote() << "could not remove" << staging;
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
    if (!removeEntry(staging) || !QDir().mkpath(staging + QStringLiteral("/new"))
        || !QDir().mkpath(staging + QStringLiteral("/old")) || !PlatformPaths::isInside(program, staging))
        return fail(error, QStringLiteral("cannot prepare %1").arg(staging));
    const QString staged = staging + QStringLiteral("/new");
    const QString aside = staging + QStringLiteral("/old/group");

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
        if (!QFile::copy(paramDb, target))
            copied = fail(error, QStringLiteral("cannot copy %1").arg(paramDb));
        else
            copied = sameTree(paramDb, target, error);
    }

    bool swapped = false;
    if (copied) {
        const QFileInfo old(group);
        const bool replacing = old.exists() || old.isSymLink();
        if (replacing && !QFile::rename(group, aside)) {
            fail(error, QStringLiteral("cannot move %1 aside").arg(group));
        } else if (!QFile::rename(staged, group)) {
            fail(error, QStringLiteral("cannot put %1 in place").arg(group));
            if (replacing && !QFile::rename(aside, group))
                qCCritical(lcParaGroup).noquote() << "could not put back" << group;
        } else {
            swapped = true;
        }
    }
    if (!removeEntry(staging))
        qCWarning(lcParaGroup).noquote() << "could not remove" << staging;
    if (swapped)
        qCInfo(lcParaGroup).noquote() << "group" << name << "saved";
    return swapped;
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
