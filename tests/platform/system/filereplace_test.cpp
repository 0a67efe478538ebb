#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "filereplace.h"
#include "flushstandin.h"
#include "platformpaths.h"
#include "updatepackage.h"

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

// The process's umask while it lives; only where no other thread runs.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : _saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(_saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t _saved;
};

// Every flush succeeds at once: for tests about names and modes, where no
// device needs to see the bytes.
class NoFlush : public FileFlush
{
public:
    NoFlush() { FileFlush::install(this); }
    ~NoFlush() override { FileFlush::install(nullptr); }
    bool flush(int, const QString&) override { return true; }
};

}  // namespace

TEST(WriteFileWhole, TheTargetIsTheOldFileOrTheWholeNewOne)
{
    const ScopedUmask mask(022);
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
            EXPECT_EQ(modeOf(target), c.old ? c.oldMode : 0644);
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

// The umask belongs to the whole process. A writer that set it to 0 and
// back to learn it gave what other threads created meanwhile modes 0666 and
// 0777, and two writers crossing left it 0 for good: every later picture,
// day file and folder writable by any local user.
TEST(WriteFileWhole, NewFilesAndOtherThreadsFoldersKeepTheUmasksModes)
{
    const ScopedUmask mask(022);
    // Modes are the point, not the disk: in memory when the machine offers
    // it, where other programs' flushes do not hold up 10^5 renames.
    const QString memory = QStringLiteral("/dev/shm");
    QTemporaryDir dir(QFileInfo(memory).isDir() && QFileInfo(memory).isWritable()
                          ? memory + QStringLiteral("/quarnel-umask-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/quarnel-umask-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const NoFlush noFlush;
    constexpr int kNames = 50000;  // each: 10^5 new names in all
    std::atomic<int> failed{0};
    std::atomic<int> wrongFiles{0};
    const auto writer = [&](const QString& prefix) {
        for (int i = 0; i < kNames; ++i) {
            const QString path = dir.filePath(prefix + QString::number(i));
            if (!writeFileWhole(path, QByteArray("x")))
                ++failed;
            else if (modeOf(path) != 0644)
                ++wrongFiles;
        }
    };
    std::atomic<bool> writing{true};
    std::atomic<int> folders{0};
    std::atomic<int> wrongFolders{0};
    std::thread first(writer, QStringLiteral("a"));
    std::thread second(writer, QStringLiteral("b"));
    std::thread folderMaker([&] {
        const QString folder = dir.filePath(QStringLiteral("folder"));
        while (writing) {
            if (!QDir().mkdir(folder)) {
                ++failed;
                return;
            }
            if (modeOf(folder) != 0755)
                ++wrongFolders;
            ++folders;
            QDir().rmdir(folder);
        }
    });
    first.join();
    second.join();
    writing = false;
    folderMaker.join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrongFiles, 0);
    EXPECT_EQ(wrongFolders, 0) << "of " << folders;
    EXPECT_GT(folders, 0);
    const mode_t after = ::umask(022);
    EXPECT_EQ(after, mode_t(022));
    // Every file once more, now that nobody writes.
    int wrong = 0;
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
        if (modeOf(dir.filePath(name)) != 0644)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2 * kNames) << "temporaries left";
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

    // A new target takes the source's rights, less write for others.
    const QString fresh = folder + QStringLiteral("/fresh");
    {
        const ScopedUmask mask(022);
        EXPECT_TRUE(copyFileWhole(source, fresh));
    }
    EXPECT_EQ(modeOf(fresh), 0644);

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

// A package armed from a stick file of mode 0666 stayed writable by any
// local user until the next boot installed it as root; one of 04777 would
// have run as its owner. A new copy, a plain one or an armed package, takes
// at most the source's rights under the umask, never the special bits nor
// write for others.
TEST(CopyFileWhole, ANewCopyTakesNoSpecialBitsNorWriteForOthersTable)
{
    const struct
    {
        const char* name;
        int source;
        mode_t umask;
        int copy;
    } rows[] = {
        {"set-user-ID, all rights", 04777, 022, 0755},
        {"writable by all", 0666, 022, 0644},
        {"set-group-ID, group may write", 02775, 002, 0775},
        {"sticky, writable by all, the umask allows it", 01777, 000, 0775},
        {"the owner's only", 0600, 022, 0600},
        {"the umask narrows", 0755, 077, 0700},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    const QString previousProgram = PlatformPaths::programDir();
    PlatformPaths::setProgramDir(program);
    const QString package = program + QLatin1Char('/') + updatepackage::targetName(QStringLiteral(".tar.gz"));
    const QString source = dir.filePath(QStringLiteral("stick/app.tar.gz"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(source).absolutePath()));
    ASSERT_TRUE(writeFile(source, "package"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), mode_t(row.source)), 0);
        ASSERT_EQ(modeOf(source), row.source);
        const QString plain = dir.filePath(QStringLiteral("plain"));
        QFile::remove(plain);
        QFile::remove(package);
        QString error;
        {
            const ScopedUmask mask(row.umask);
            EXPECT_TRUE(copyFileWhole(source, plain, &error)) << error.toStdString();
            EXPECT_TRUE(updatepackage::arm(source, QStringLiteral(".tar.gz"), &error)) << error.toStdString();
        }
        EXPECT_EQ(modeOf(plain), row.copy);
        EXPECT_EQ(modeOf(package), row.copy);
        EXPECT_EQ(readFile(package), QByteArray("package"));
    }
    PlatformPaths::setProgramDir(previousProgram);
}

// The recovery launcher copies the factory "PARAM.db" where it finds none;
// the station's start may put the setter's own back meanwhile, and a rename
// over it lost that for good. Kept: the copy takes the name only where no
// file has it, whenever that file came.
TEST(CopyFileWhole, KeepingAnExistingTargetPlacesTheCopyOnlyWhereNoFileIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("factory"));
    ASSERT_TRUE(writeFile(source, "factory"));
    const QString folder = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/PARAM.db");
    CopyOptions keep;
    keep.keepExisting = true;
    const struct
    {
        const char* name;
        bool comes;  // a file takes the name while the copy is flushed
    } rows[] = {
        {"no file there", false},
        {"a file comes meanwhile", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(target);
        QString error;
        bool copied = false;
        {
            qntest::FlushStandIn flush([&](int, const QString& path) {
                if (row.comes && isWholeWriteTemporary(QFileInfo(path).fileName()))
                    return writeFile(target, "setter's");
                return true;
            });
            copied = copyFileWhole(source, target, &error, nullptr, keep);
        }
        EXPECT_EQ(copied, !row.comes) << error.toStdString();
        EXPECT_EQ(readFile(target), row.comes ? QByteArray("setter's") : QByteArray("factory"));
        EXPECT_EQ(entries(folder), QStringList{"PARAM.db"});
    }
}

// A temporary that a cut left beside its target is known by its name alone:
// start-up removes it and exports leave it out. Nothing else goes.
TEST(WholeWriteTemporaries, AreKnownByTheirNamesAndRemovedWhereTheyLie)
{
    const struct
    {
        const char* name;
        bool temporary;
    } names[] = {
        {".PARAM.db.Ab12Cd.wholepart", true},
        {".2024-06-10_08.00.00.000.jpg.000000.wholepart", true},
        {"..Ab12Cd.wholepart", false},               // no target name
        {"PARAM.db.Ab12Cd.wholepart", false},        // not hidden
        {".PARAM.db.Ab12C.wholepart", false},        // five letters
        {".PARAM.db.Ab-2Cd.wholepart", false},       // not a letter or digit
        {".PARAM.db.Ab12Cd.wholepart.jpg", false},   // ends otherwise
        {".PARAM.db.Ab12Cd.wholepar", false},
        {".PARAM.db.Ab12Cd", false},                 // an older writer's name
        {".hidden", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(isWholeWriteTemporary(QLatin1String(n.name)), n.temporary) << n.name;

    // The name every writer gives its temporary.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList flushed;
    {
        qntest::FlushStandIn flush([&](int, const QString& path) {
            if (!QFileInfo(path).isDir())
                flushed << QFileInfo(path).fileName();
            return true;
        });
        ASSERT_TRUE(writeFileWhole(dir.filePath(QStringLiteral("a.jpg")), "a"));
        ASSERT_TRUE(writePrivateFileWhole(dir.filePath(QStringLiteral("b.ini")), "b"));
        ASSERT_TRUE(copyFileWhole(dir.filePath(QStringLiteral("a.jpg")), dir.filePath(QStringLiteral("c.jpg"))));
    }
    ASSERT_EQ(flushed.size(), 3);
    for (const QString& name : flushed)
        EXPECT_TRUE(isWholeWriteTemporary(name)) << name.toStdString();

    // Left over: in the folder, below it, and behind a link out of it.
    const QString root = dir.filePath(QStringLiteral("program"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QStringList left = {".PARAM.db.Ab12Cd.wholepart", "alarmimage/NG/.x.jpg.x1Y2z3.wholepart"};
    const QStringList kept = {".hidden", "keep.wholepart", "alarmimage/NG/x.jpg", "alarmimage/NG/.x.jpg.x1Y2z3"};
    for (const QString& name : left + kept) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + name).absolutePath()));
        ASSERT_TRUE(writeFile(root + QLatin1Char('/') + name, "half"));
    }
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/.y.bmp.Ab12Cd.wholepart"), "not ours"));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/linked")));
    const auto present = [&](const QString& name) { return QFileInfo::exists(root + QLatin1Char('/') + name); };

    EXPECT_EQ(removeWholeWriteTemporaries(root, false), 1);
    EXPECT_FALSE(present(left.at(0)));
    EXPECT_TRUE(present(left.at(1))) << "not below the folder";
    EXPECT_EQ(removeWholeWriteTemporaries(root, true), 1);
    EXPECT_FALSE(present(left.at(1)));
    for (const QString& name : kept)
        EXPECT_TRUE(present(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/.y.bmp.Ab12Cd.wholepart"))) << "a link was followed";
    EXPECT_EQ(removeWholeWriteTemporaries(dir.filePath(QStringLiteral("missing")), true), 0);
}
