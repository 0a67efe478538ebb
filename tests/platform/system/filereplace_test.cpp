#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "filereplace.h"
#include "flushstandin.h"

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(FileReplace, TheTemporaryTakesTheTargetsPlaceOrNothingChanges)
{
    struct Case
    {
        const char* name;
        const char* temporary;  // content, or null: no temporary file
        const char* target;     // content, or null: no target; "/" a folder
        bool replaced;
    };
    const Case cases[] = {
        {"an existing target is replaced", "new", "old", true},
        {"a missing target is made", "new", nullptr, true},
        {"an empty temporary replaces too", "", "old", true},
        {"no temporary leaves the target", nullptr, "old", false},
        {"a folder is not replaced by a file", "new", "/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString temporary = dir.filePath(QStringLiteral(".target.part"));
        const QString target = dir.filePath(QStringLiteral("target"));
        if (c.temporary) {
            ASSERT_TRUE(writeFile(temporary, c.temporary));
        }
        if (c.target && QByteArray(c.target) == "/") {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("target")));
        } else if (c.target) {
            ASSERT_TRUE(writeFile(target, c.target));
        }

        EXPECT_EQ(replaceFileInOneStep(temporary, target), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(readFile(target), QByteArray(c.temporary));
            EXPECT_FALSE(QFile::exists(temporary));
        } else if (c.temporary) {
            EXPECT_EQ(readFile(temporary), QByteArray(c.temporary)) << "the temporary stays";
            EXPECT_TRUE(QFileInfo(target).isDir());
        } else {
            EXPECT_EQ(readFile(target), QByteArray(c.target));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole-file writes and verified copies

namespace {

int modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Every entry of a folder, hidden ones included: no temporary may be left.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

int newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(0666 & ~mask);
}

}  // namespace

TEST(WriteFileWhole, TheTargetIsTheOldFileOrTheWholeNewOne)
{
    struct Case
    {
        const char* name;
        const char* old;         // content, null: no target, "/": a folder in its place
        int oldMode;
        qntest::FlushStandIn::Action flush;
        bool written;
        bool newInPlace;  // the new content is in place all the same
    };
    const auto fails = [](int, const QString&) { return false; };
    const auto folderFails = [](int, const QString& path) { return !QFileInfo(path).isDir(); };
    const Case cases[] = {
        {"a new file gets the usual mode", nullptr, 0, nullptr, true, true},
        {"a replaced file keeps its mode", "old", 0640, nullptr, true, true},
        {"the flush fails", "old", 0644, fails, false, false},
        {"a folder stands in the file's place", "/", 0, nullptr, false, false},
        {"the folder's flush fails after the rename", "old", 0644, folderFails, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("target"));
        if (c.old && QByteArray(c.old) == "/") {
            ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("target/keep")));
        } else if (c.old) {
            ASSERT_TRUE(writeFile(target, c.old));
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode_t(c.oldMode)), 0);
        }
        // At the file's flush the target is still what it was.
        QByteArray seenAtFlush = "<no flush>";
        QString error;
        bool ok = false;
        {
            qntest::FlushStandIn flush([&](int fd, const QString& path) {
                if (!QFileInfo(path).isDir())
                    seenAtFlush = readFile(target);
                return !c.flush || c.flush(fd, path);
            });
            ok = writeFileWhole(target, QByteArray("new content"), &error);
        }
        EXPECT_EQ(ok, c.written) << error.toStdString();
        EXPECT_EQ(ok, error.isEmpty()) << error.toStdString();
        if (!QFileInfo(target).isDir()) {
            EXPECT_EQ(seenAtFlush, c.old ? QByteArray(c.old) : QByteArray("<missing>"));
        }
        if (c.newInPlace) {
            EXPECT_EQ(readFile(target), QByteArray("new content"));
            EXPECT_EQ(modeOf(target), c.old ? c.oldMode : newFileMode());
        } else if (c.old && QByteArray(c.old) == "/") {
            EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("target/keep"))).isDir());
        } else {
            EXPECT_EQ(readFile(target), QByteArray(c.old));
        }
        // Whatever happened, no temporary is left beside the target.
        EXPECT_EQ(entries(dir.path()), QStringList{"target"});
    }

    // No folder to write into.
    QTemporaryDir dir;
    EXPECT_FALSE(writeFileWhole(dir.filePath(QStringLiteral("missing/target")), "x"));
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(CopyFileWhole, TheCopyHoldsWhatWasReadOrNothingChanges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source"));
    QByteArray content(3 * 1024 * 1024 + 11, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 37 % 251);
    ASSERT_TRUE(writeFile(source, content));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0666), 0);
    const QString folder = dir.filePath(QStringLiteral("etc"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/passwd");
    const auto spoil = [](int fd, const QString& path) { return QFileInfo(path).isDir() || qntest::spoilByte(fd, 2000000); };

    // A copy that reads back other bytes: the old file stays, mode and all.
    ASSERT_TRUE(writeFile(target, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    QString error;
    {
        qntest::FlushStandIn flush(spoil);
        EXPECT_FALSE(copyFileWhole(source, target, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(target), QByteArray("old"));
    EXPECT_EQ(entries(folder), QStringList{"passwd"});

    // Whole: the content, the replaced file's mode, the length and hash read.
    CopiedFile copied;
    EXPECT_TRUE(copyFileWhole(source, target, &error, &copied)) << error.toStdString();
    EXPECT_EQ(readFile(target), content);
    EXPECT_EQ(modeOf(target), 0644);
    EXPECT_EQ(copied.size, content.size());
    EXPECT_TRUE(readsBackAs(target, copied));
    EXPECT_EQ(fileDigest(source).sha256, copied.sha256);

    // A new target takes the source's mode.
    const QString fresh = folder + QStringLiteral("/fresh");
    EXPECT_TRUE(copyFileWhole(source, fresh));
    EXPECT_EQ(modeOf(fresh), 0666);

    // Told to stop: nothing placed, nothing left.
    CopyOptions stop;
    stop.keepGoing = [] { return false; };
    EXPECT_FALSE(copyFileWhole(source, folder + QStringLiteral("/stopped"), &error, nullptr, stop));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/stopped")));

    // Without the read-back the spoiled copy is placed, and the later check
    // against what was read finds it.
    CopyOptions later;
    later.readBack = false;
    const QString deferred = folder + QStringLiteral("/deferred");
    {
        qntest::FlushStandIn flush(spoil);
        EXPECT_TRUE(copyFileWhole(source, deferred, &error, &copied, later)) << error.toStdString();
    }
    EXPECT_FALSE(readsBackAs(deferred, copied));
    EXPECT_EQ(entries(folder), (QStringList{"deferred", "fresh", "passwd"}));
}
