/*
 * Creates and removes a throw-away program folder for one test. The constructor saves the working
 * folder and both PlatformPaths settings before changing anything. It then builds a fake system
 * tree under root/ with canned cpuinfo and mounts files, and finally points PlatformPaths and the
 * working folder into it. The destructor restores the three saved values, after which the
 * QTemporaryDir member deletes the folder. The file helpers resolve names against the folder's
 * canonical path.
 */
#include "tempprogramdir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "platformpaths.h"
#include "testsupport.h"

namespace qntest {

namespace {
const char kCpuInfo[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Test CPU @ 2.00GHz\n"
    "flags\t\t: fpu sse sse2 ssse3 sse4_1 sse4_2 avx avx2\n"
    "\n";
}  // namespace

TempProgramDir::TempProgramDir()
    : _dir(QDir::tempPath() + QStringLiteral("/quarnel-test-XXXXXX"))
{
    _previousCwd = QDir::currentPath();
    _previousRoot = PlatformPaths::root();
    _previousProgramDir = PlatformPaths::programDir();
    // If creation failed, nothing is redirected, so restoring the saved values later changes
    // nothing.
    if (!_dir.isValid())
        return;
    // The canonical path has any symbolic links in the temp location resolved, so it matches the
    // working folder as the system reports it after setCurrent.
    _path = QFileInfo(_dir.path()).canonicalFilePath();
    QDir d(_path);
    const QStringList folders = {
        QStringLiteral("root/dev/disk/by-uuid"), QStringLiteral("root/dev/disk/by-path"),
        QStringLiteral("root/sys/class/backlight/intel_backlight"),
        QStringLiteral("root/proc"), QStringLiteral("root/run/udev/data"),
        QStringLiteral("root/etc"), QStringLiteral("root/mnt"), QStringLiteral("root/mnt0"),
        QStringLiteral("root/mnt1"), QStringLiteral("root/mnt2"), QStringLiteral("root/mnt3")};
    for (const QString& f : folders)
        d.mkpath(f);
    // A minimal cpuinfo: one processor with a fixed model name and flag list.
    writeFile(QStringLiteral("root/proc/cpuinfo"), QByteArray(kCpuInfo));
    // A mount table with only the root file system.
    writeFile(QStringLiteral("root/proc/mounts"),
              QByteArray("/dev/vda1 / ext4 rw,relatime 0 0\n"));
    const QString plugins = buildDir() + QStringLiteral("/Plugins");
    // The link is made only when the build has the folder, so no dangling link is left.
    if (QFileInfo(plugins).isDir())
        QFile::link(plugins, d.filePath(QStringLiteral("Plugins")));

    // Redirection comes last, once the tree is complete.
    PlatformPaths::setRoot(d.filePath(QStringLiteral("root")));
    PlatformPaths::setProgramDir(_path);
    QDir::setCurrent(_path);
}

TempProgramDir::~TempProgramDir()
{
    // Runs before the QTemporaryDir member is destroyed, so the working folder has left the
    // temporary folder by the time it is deleted.
    QDir::setCurrent(_previousCwd);
    PlatformPaths::setRoot(_previousRoot);
    PlatformPaths::setProgramDir(_previousProgramDir);
}

QString TempProgramDir::filePath(const QString& relative) const
{
    return QDir(_path).filePath(relative);
}

QString TempProgramDir::root() const
{
    return filePath(QStringLiteral("root"));
}

QString TempProgramDir::rootPath(const QString& absolute) const
{
    // Plain concatenation, so `absolute` must start with '/': "/proc/mounts" gives
    // <path>/root/proc/mounts.
    return root() + absolute;
}

bool TempProgramDir::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString full = filePath(relative);
    // Missing parent folders are created first, so nested names can be written directly.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure.
    return file.write(content) == content.size();
}

QByteArray TempProgramDir::readFile(const QString& relative) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool TempProgramDir::linkBuildFolder(const QString& name) const
{
    const QString target = buildDir() + QLatin1Char('/') + name;
    // A missing build folder gives false with no link made.
    if (!QFileInfo(target).exists())
        return false;
    return QFile::link(target, filePath(name));
}

}  // namespace qntest
