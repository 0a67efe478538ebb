/*
 * Manages the update packages in the program folder and the console login files. Package names
 * come from the fixed ending list. Disarming removes every armed package, or every one but the one
 * to keep, and flushes the folder after any removal. Arming disarms the others, then copies the
 * source whole. Installing the login files snapshots the current unit in a Previous first, so the
 * unit can be restored when "/etc/passwd" cannot be written.
 */
#include "updatepackage.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include <algorithm>

#include <unistd.h>

#include "filereplace.h"
#include "platformpaths.h"

Q_LOGGING_CATEGORY(lcUpdatePackage, "quarnel.platform.updatepackage")

namespace updatepackage {

// The order matters: endingWithin returns the first ending found, so "a.zip.rar" gives ".rar"
// because ".rar" is listed before ".zip".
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

// `keep` spares only that package's own path; its ".part" is still removed. An empty `keep` equals
// no target name, so every package goes.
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
            // A dangling link does not exist by QFileInfo's test, so isSymLink catches it and it
            // is removed too.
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
    // A round trip validates the ending: ".7z" makes "newupdate.7z", whose endingOf is empty
    // rather than ".7z", so it is rejected.
    if (endingOf(name) != ending) {
        if (error)
            *error = QStringLiteral("no package kind %1").arg(ending);
        return false;
    }
    const QStringList left = disarmOthers(name);
    QString reason = left.isEmpty() ? QString() : QStringLiteral("%1 could not be removed").arg(left.join(QLatin1String(", ")));
    // The copy is attempted only when nothing stayed behind; otherwise the preset reason is
    // reported.
    if (left.isEmpty() && copyFileWhole(source, PlatformPaths::programPath(name), &reason)) {
        qCInfo(lcUpdatePackage).noquote() << "armed" << name << "from" << source;
        return true;
    }
    // Removes everything, including what a failed copy may have left at the target, so no package
    // stays armed.
    disarmAll();
    if (error)
        *error = reason;
    return false;
}

namespace {

// What stood at a path before it was replaced, to put it back: a file's
// bytes, a link's target, or nothing.
class Previous
{
public:
    explicit Previous(const QString& path) : _path(path)
    {
        const QFileInfo info(path);
        if (info.isSymLink()) {
            _kind = Kind::Link;
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
            // readlink does not terminate the text, and a result filling the whole buffer may be
            // cut short, so only 0 < n < 4096 counts as kept.
            _kept = n > 0 && n < target.size();
            _content = target.left(int(std::max<ssize_t>(n, 0)));
        } else if (info.isFile()) {
            _kind = Kind::File;
            QFile file(path);
            _kept = file.open(QIODevice::ReadOnly);
            _content = file.readAll();
            // The snapshot counts as kept only if the file both opened and read without error.
            _kept = _kept && file.error() == QFileDevice::NoError;
        } else if (info.exists()) {
            // Nothing can replace a folder in one step; the copy fails first.
            _kind = Kind::Other;
        }
    }

    bool kept() const { return _kept; }

    bool putBack() const
    {
        switch (_kind) {
        case Kind::None:
            // Nothing stood there before, so putting back means removing what the copy wrote; a
            // path that is already gone also counts as success.
            return (QFile::remove(_path) || !QFileInfo(_path).exists())
                   && flushToDevice(QFileInfo(_path).absolutePath());
        case Kind::File:
            return writeFileWhole(_path, _content);
        case Kind::Link: {
            // The old target is recreated beside the path and swapped in with one step, so the
            // path never goes missing.
            const QString part = _path + QStringLiteral(".back");
            QFile::remove(part);
            if (::symlink(_content.constData(), QFile::encodeName(part).constData()) != 0)
                return false;
            if (!replaceFileInOneStep(part, _path)) {
                QFile::remove(part);
                return false;
            }
            return flushToDevice(QFileInfo(_path).absolutePath());
        }
        case Kind::Other:
            break;
        }
        return false;
    }

private:
    enum class Kind { None, File, Link, Other };
    QString _path;
    Kind _kind = Kind::None;
    QByteArray _content;
    // Starts true, so a path that was absent or a folder counts as kept; only a failed read clears
    // it.
    bool _kept = true;
};

}  // namespace

bool installLoginFiles(const QString& unit, const QString& passwd, QString* error)
{
    const QString unitTarget = PlatformPaths::path(QLatin1String(kLoginUnitDir) + QLatin1String(kLoginUnit));
    const QString passwdTarget = PlatformPaths::path(QStringLiteral("/etc/passwd"));
    QString reason;
    const Previous oldUnit(unitTarget);
    // Without a readable snapshot there is nothing to roll back to, so neither file is touched.
    if (!oldUnit.kept())
        reason = QStringLiteral("%1 cannot be read to be put back").arg(unitTarget);
    else if (copyFileWhole(unit, unitTarget, &reason)) {
        // "/etc/passwd" is written only after the unit, so a failed unit copy leaves both
        // untouched.
        if (copyFileWhole(passwd, passwdTarget, &reason)) {
            qCInfo(lcUpdatePackage).noquote() << "installed" << unitTarget << "and" << passwdTarget;
            return true;
        }
        if (oldUnit.putBack())
            qCWarning(lcUpdatePackage).noquote() << passwdTarget << "not written; the login unit is the old one again";
        else
            qCCritical(lcUpdatePackage).noquote() << passwdTarget << "not written and" << unitTarget
                                                  << "could not be put back: the new unit stays";
    }
    if (error)
        *error = reason;
    return false;
}

}  // namespace updatepackage
