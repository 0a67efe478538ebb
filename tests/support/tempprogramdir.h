#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace qntest {

// A fresh program folder for one test: the working folder and
// PlatformPaths::programDir() point into it, and PlatformPaths::root() points
// at "root/" inside it with "dev", "sys", "proc/cpuinfo", "run/udev/data",
// "dev/disk/by-uuid", "etc", "mnt" and "mnt0" ... "mnt3". The build's camera
// plug-in folder is linked in as "Plugins" when it exists. Everything is
// restored and removed when the object goes.
class TempProgramDir
{
public:
    TempProgramDir();
    ~TempProgramDir();
    TempProgramDir(const TempProgramDir&) = delete;
    TempProgramDir& operator=(const TempProgramDir&) = delete;

    bool isValid() const { return _dir.isValid(); }
    QString path() const { return _path; }
    QString filePath(const QString& relative) const;
    QString root() const;
    // A host path ("/proc/mounts") under this folder's root.
    QString rootPath(const QString& absolute) const;

    bool writeFile(const QString& relative, const QByteArray& content) const;
    QByteArray readFile(const QString& relative) const;
    // Links a folder of the build ("Translator", "images", "fonts") into this one.
    bool linkBuildFolder(const QString& name) const;

private:
    QTemporaryDir _dir;
    QString _path;
    QString _previousCwd;
    QString _previousRoot;
    QString _previousProgramDir;
};

// Base fixture for tests that work in a program folder.
class ProgramDirTest : public ::testing::Test
{
protected:
    TempProgramDir programDir;
};

}  // namespace qntest
