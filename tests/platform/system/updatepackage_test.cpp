// The one list of package endings the boot installs, as a stick's file name
// and a server's package name are read against it; the login files an update
// ships.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platformpaths.h"
#include "updatepackage.h"

TEST(UpdatePackage, EndingsOfNamesAndFilesTable)
{
    struct Row
    {
        const char* name;
        const char* atTheEnd;  // a package on the update server
        const char* within;    // a file picked on a stick
    };
    const Row rows[] = {
        {"V17_a.tar.gz", ".tar.gz", ".tar.gz"},
        {"V17_a.tar.xz", ".tar.xz", ".tar.xz"},
        {"V17_a.rar", ".rar", ".rar"},
        {"V17_a.zip", ".zip", ".zip"},
        // Endings the boot does not unpack.
        {"V17_a.gz", "", ""},
        {"V17_a.tar", "", ""},
        {"V17_a.xz", "", ""},
        {"APP.TAR.GZ", "", ""},
        // A bare ending is no name; within a file name it still counts.
        {".zip", "", ".zip"},
        // The list's order decides within a name, its end decides at the end.
        {"pkg.rar.zip", ".zip", ".rar"},
        {"app.tar.gz.part", "", ".tar.gz"},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        EXPECT_EQ(updatepackage::endingOf(name), QLatin1String(row.atTheEnd)) << row.name;
        EXPECT_EQ(updatepackage::endingWithin(name), QLatin1String(row.within)) << row.name;
    }
    EXPECT_EQ(updatepackage::targetName(QStringLiteral(".tar.xz")), QStringLiteral("newupdate.tar.xz"));
}

// The getty unit logs in with what "/etc/passwd" holds: an update installs
// both or neither. Where "/etc/passwd" cannot be written, the unit that was
// there before (a file, a link as systemd makes them, or none) is back.
TEST(UpdatePackage, LoginFilesAreBothNewOrBothAsBeforeTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PlatformPaths::setRoot(dir.filePath(QStringLiteral("root")));
    const QString wants = PlatformPaths::path(QLatin1String(updatepackage::kLoginUnitDir));
    const QString unit = wants + QLatin1String(updatepackage::kLoginUnit);
    const QString passwd = PlatformPaths::path(QStringLiteral("/etc/passwd"));
    const QString shippedUnit = dir.filePath(QStringLiteral("program/user@example.com"));
    const QString shippedPasswd = dir.filePath(QStringLiteral("program/passwd"));
    const QString linkTarget = QStringLiteral("/lib/systemd/system/getty@.service");
    const auto write = [](const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    };
    const auto modeOf = [](const QString& path) {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    ASSERT_TRUE(write(shippedUnit, "[Service]\nExecStart=-/sbin/agetty --autologin op\n"));
    ASSERT_TRUE(write(shippedPasswd, "op::1000:1000::/home/op:/bin/sh\n"));

    enum class Old { None, File, Link };
    const struct
    {
        const char* name;
        Old old;
        bool passwdWritable;
    } rows[] = {
        {"no unit before, passwd written", Old::None, true},
        {"a unit file before, passwd written", Old::File, true},
        {"a unit link before, passwd written", Old::Link, true},
        {"no unit before, passwd not written", Old::None, false},
        {"a unit file before, passwd not written", Old::File, false},
        {"a unit link before, passwd not written", Old::Link, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(PlatformPaths::path(QStringLiteral("/etc"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(wants));
        if (row.old == Old::File) {
            ASSERT_TRUE(write(unit, "[Service]\nExecStart=-/sbin/agetty\n"));
            ASSERT_EQ(::chmod(QFile::encodeName(unit).constData(), 0640), 0);
        } else if (row.old == Old::Link) {
            ASSERT_TRUE(QFile::link(linkTarget, unit));
        }
        if (row.passwdWritable)
            ASSERT_TRUE(write(passwd, "root:x:0:0::/root:/bin/sh\n"));
        else  // a folder that holds something cannot be replaced by a file
            ASSERT_TRUE(QDir().mkpath(passwd + QStringLiteral("/keep")));

        QString error;
        const bool installed = updatepackage::installLoginFiles(shippedUnit, shippedPasswd, &error);
        EXPECT_EQ(installed, row.passwdWritable) << error.toStdString();
        if (row.passwdWritable) {
            EXPECT_EQ(read(unit), read(shippedUnit));
            EXPECT_FALSE(QFileInfo(unit).isSymLink());
            EXPECT_EQ(read(passwd), read(shippedPasswd));
        } else {
            EXPECT_FALSE(error.isEmpty());
            switch (row.old) {
            case Old::None:
                EXPECT_FALSE(QFileInfo::exists(unit));
                break;
            case Old::File:
                EXPECT_EQ(read(unit), QByteArray("[Service]\nExecStart=-/sbin/agetty\n"));
                EXPECT_EQ(modeOf(unit), 0640);
                break;
            case Old::Link:
                EXPECT_TRUE(QFileInfo(unit).isSymLink());
                EXPECT_EQ(QFile::symLinkTarget(unit), linkTarget);
                break;
            }
            EXPECT_TRUE(QFileInfo(passwd).isDir());
        }
        // Nothing half-made is left beside them.
        EXPECT_EQ(QDir(wants).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  row.old == Old::None && !row.passwdWritable ? QStringList()
                                                              : QStringList{QLatin1String(updatepackage::kLoginUnit)});
    }
}
