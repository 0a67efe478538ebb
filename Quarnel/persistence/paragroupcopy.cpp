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

}  // namespace paragroup
