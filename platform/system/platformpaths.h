#pragma once

#include <QtCore/QString>

// Where the station finds the host's device and system files and its own
// program folder. On the station the root is "/"; on a desk and in tests it is
// a folder of our own holding "dev", "sys", "proc", "run/udev", "etc" and the
// mount points, so nothing of the host is touched.
class PlatformPaths
{
public:
    static constexpr const char* kInstalledProgramDir = "/root/bin-DIZ";
    static constexpr int kExtraMountPoints = 4;  // "/mnt0" ... "/mnt3"

    static QString root();
    static void setRoot(const QString& root);

    // An absolute host path ("/proc/cpuinfo") under the root.
    static QString path(const QString& absolute);

    // "/mnt" for index -1, "/mnt0" ... "/mnt3" for 0 to 3, under the root.
    static QString mountPoint(int index);

    // The program folder: "/root/bin-DIZ" on the station, the working folder
    // of a desk run. Paths under it (models, update packages) resolve here.
    static QString programDir();
    static void setProgramDir(const QString& dir);
    static QString programPath(const QString& relative);

    // Strips the root prefix again, for argument lists and mount tables that
    // name devices as the host sees them ("/dev/sdb1").
    static QString hostPath(const QString& rooted);

    // Whether `path` lies inside `base` once both are made canonical.
    static bool isInside(const QString& base, const QString& path);
    // A regular file (no link, no folder, no device) lying inside `base`.
    static bool isRegularFileInside(const QString& base, const QString& path);

    // Whether `path` is the host's root folder once resolved ("/", "//",
    // "/tmp/..", a link to "/"): never acceptable as a desk root.
    static bool isHostRoot(const QString& path);
    // Whether `programDir` is the installed program folder: station mode
    // under the "auto" setting.
    static bool isInstalledProgramDir(const QString& programDir);
    // Lays out the folders a desk root stands in for ("dev/disk", "proc",
    // "run/udev", "etc", the mount points) and a copy of "/proc/cpuinfo".
    static void prepareDeskRoot(const QString& root);
};
