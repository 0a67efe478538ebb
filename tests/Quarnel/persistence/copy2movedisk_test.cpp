/*
 * Tests Copy2MoveDisk, which copies result pictures queued with add_map_actqueue onto a USB stick
 * as monitor_<uuid>/<yyyyMMdd>/<folder below alarmimage>/<name>.jpg, and DiskManager's reading of
 * the mount table. The fixture stands in for the stick on two sides: setMounts writes the mount
 * table under the test root, and diskInfoChange hands the copier the list of sticks. The copier
 * writes only when both agree. StationClock is fixed so that today's folder is kToday. The
 * GatedCopier's hold and release keep copies queued so pendingCount and the drop counters can be
 * checked before the worker writes anything.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QThreadPool>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "copy2movedisk.h"
#include "flushstandin.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "stickfixture.h"
#include "testsupport.h"

namespace {

using sticktest::mountLine;
using sticktest::picture;
using sticktest::setMounts;
using sticktest::stick;
using sticktest::tree;

// The stick's id; its monitor folder on the stick is monitor_1A2B-3C4D.
const QString kUuid = QStringLiteral("1A2B-3C4D");
const QString kDevice = QStringLiteral("/dev/sdb1");
// The day folder name for the clock that SetUp sets.
const QString kToday = QStringLiteral("20240315");

class Copy2MoveDiskTest : public qntest::ProgramDirTest
{
protected:
    // Every test starts at 2024-03-15 10:00, with camera1/detect2/NG below alarmimage as the
    // result folder whose pictures are copied.
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        StationClock::setOverride(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
        resultDir = programDir.filePath(QStringLiteral("alarmimage/camera1/detect2/NG"));
        QDir().mkpath(resultDir);
    }

    // The stick kUuid on /mnt, mounted, known to the copier.
    void plugStick(int mountIndex = -1)
    {
        // Both the mount table line and the stick list are set, because a stick the list names but
        // the mount table lacks gets no copies.
        setMounts({mountLine(kDevice, mountIndex)});
        copier.diskInfoChange({stick(kUuid, kDevice, mountIndex)});
    }

    QString stickPath(const QString& relative, int mountIndex = -1) const
    {
        return PlatformPaths::mountPoint(mountIndex) + QLatin1Char('/') + relative;
    }
    QString monitorPath(const QString& relative = QString(), int mountIndex = -1) const
    {
        // The monitor folder when relative is empty, with no trailing slash;
        // monitorPath("20240315") gives <mount>/monitor_1A2B-3C4D/20240315.
        return stickPath(QStringLiteral("monitor_") + kUuid
                             + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative),
                         mountIndex);
    }
    QString copyOf(const QString& name, int mountIndex = -1) const
    {
        // copyOf("a") gives <mount>/monitor_1A2B-3C4D/20240315/camera1/detect2/NG/a.jpg, the
        // result folder's path below alarmimage repeated under today's day folder.
        return monitorPath(kToday + QStringLiteral("/camera1/detect2/NG/") + name + QStringLiteral(".jpg"),
                           mountIndex);
    }
    void makeDayFolders(const QStringList& names)
    {
        // Each day folder gets one file, so pruning has to remove a folder that is not empty.
        for (const QString& n : names)
            ASSERT_TRUE(sticktest::writeText(monitorPath(n + QStringLiteral("/camera1/old.jpg")), "old"));
    }
    QStringList monitorFolders() const
    {
        // Sorted by name, which for yyyyMMdd names is also date order.
        return QDir(monitorPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Lets the worker run a few passes.
    static void settle() { QTest::qWait(4 * Copy2MoveDisk::kPassMs); }

    QString resultDir;
    sticktest::GatedCopier copier;
};

TEST_F(Copy2MoveDiskTest, CopiesIntoTheStickDayFolderBelowItsMonitorFolder)
{
    plugStick();
    copier.start();
    // The absolute result folder and, in the next call, the same folder written relative to the
    // program folder must both land in one day folder.
    copier.add_map_actqueue(resultDir, QStringLiteral("2024-03-15_10.00.00.000"), picture(Qt::red));
    // The folder as the saver names it, relative to the program folder.
    copier.add_map_actqueue(QStringLiteral("./alarmimage/camera1/detect2/NG"), QStringLiteral("second"),
                            picture(Qt::blue));

    const QString first = copyOf(QStringLiteral("2024-03-15_10.00.00.000"));
    // A copy appears under its name only once it is whole.
    ASSERT_TRUE(sticktest::waitFor([&] {
        return sticktest::looksLike(QImage(first, "JPG"), Qt::red)
               && sticktest::looksLike(QImage(copyOf("second"), "JPG"), Qt::blue);
    }));
    const QImage copy(first, "JPG");
    EXPECT_EQ(copy.size(), QSize(64, 48));
    EXPECT_TRUE(sticktest::looksLike(copy, Qt::red));
    EXPECT_TRUE(sticktest::looksLike(QImage(copyOf("second"), "JPG"), Qt::blue));
    // No outside command is recorded while the pictures are copied.
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
}

// A picture reaches the stick under a temporary name and takes its own only
// once it is flushed: a stick pulled meanwhile holds no half picture under
// the real name.
TEST_F(Copy2MoveDiskTest, APictureTakesItsNameOnlyOnceFlushedOnTheStick)
{
    plugStick();
    const QString target = copyOf(QStringLiteral("whole"));
    QMutex seenMutex;
    QStringList flushedFiles;
    bool nameThereAtFlush = false;
    {
        // Runs on the copier's worker thread.
        qntest::FlushStandIn flush([&](int, const QString& path) {
            // Only file flushes are recorded; directory flushes also reach the callback and are
            // skipped.
            if (!QFileInfo(path).isDir()) {
                QMutexLocker lock(&seenMutex);
                flushedFiles << path;
                // Remembers whether the final name existed at any file flush; it must stay false.
                nameThereAtFlush = nameThereAtFlush || QFileInfo::exists(target);
            }
            return true;
        });
        copier.start();
        copier.add_map_actqueue(resultDir, QStringLiteral("whole"), picture(Qt::green));
        EXPECT_TRUE(sticktest::waitFor([&] { return sticktest::looksLike(QImage(target, "JPG"), Qt::green); }));
        copier.stop();
    }
    QMutexLocker lock(&seenMutex);
    // Exactly one file flush, in the target's folder, under a name other than whole.jpg.
    // Afterwards the folder, hidden files included, holds only whole.jpg, so no temporary file is
    // left behind.
    ASSERT_EQ(flushedFiles.size(), 1);
    EXPECT_EQ(QFileInfo(flushedFiles.first()).absolutePath(), QFileInfo(target).absolutePath());
    EXPECT_NE(QFileInfo(flushedFiles.first()).fileName(), QStringLiteral("whole.jpg"));
    EXPECT_FALSE(nameThereAtFlush);
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"whole.jpg"});
}

TEST_F(Copy2MoveDiskTest, ReportsWhenACurrentStickComesAndGoesWhileOn)
{
    const UPanInfo a = stick(kUuid, kDevice, -1);
    const UPanInfo b = stick(QStringLiteral("BBBB-0001"), QStringLiteral("/dev/sdc1"), 0);

    // Off: follows the sticks, tells nobody.
    QSignalSpy spy(&copier, &Copy2MoveDisk::diskStateChange);
    // Before start the copier still tracks the current stick's mount path, but it emits nothing.
    copier.diskInfoChange({a});
    EXPECT_EQ(copier.getPrepath(), a.mountPath);
    copier.diskInfoChange({});
    EXPECT_TRUE(spy.isEmpty());

    copier.start();
    struct Step
    {
        const char* row;
        QVector<UPanInfo> list;
        QString prepath;
        QList<bool> signalled;
    };
    // Each row gives the stick list, the mount path expected afterwards and the diskStateChange
    // arguments expected. true is sent only when a stick appears with none before, and false only
    // when the last one goes. Other sticks coming and going, or a switch to the next stick, are
    // silent.
    const Step steps[] = {
        {"first stick arrives", {a}, a.mountPath, {true}},
        {"second stick joins, current stays", {b, a}, a.mountPath, {}},
        {"other stick pulled", {a}, a.mountPath, {}},
        {"second stick back", {a, b}, a.mountPath, {}},
        {"current pulled: the next one, silently", {b}, b.mountPath, {}},
        {"last one pulled", {}, QString(), {false}},
        {"a stick comes again", {a}, a.mountPath, {true}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        spy.clear();
        copier.diskInfoChange(s.list);
        EXPECT_EQ(copier.getPrepath(), s.prepath);
        QList<bool> seen;
        for (const QList<QVariant>& args : spy)
            seen << args.at(0).toBool();
        EXPECT_EQ(seen, s.signalled);
    }

    // A stick listed without a mount path counts as no stick: the path empties and one false is
    // sent.
    UPanInfo unmounted = b;
    unmounted.mountPath.clear();
    spy.clear();
    copier.diskInfoChange({unmounted});
    EXPECT_TRUE(copier.getPrepath().isEmpty());
    ASSERT_EQ(spy.size(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
}

TEST_F(Copy2MoveDiskTest, AStickWithAnUnsafeUuidIsNeverUsed)
{
    // The uuid becomes part of a folder name on the stick, so ids with a slash, a space or "..",
    // and the empty id, leave the copier with no stick at all.
    for (const QString& uuid : {QStringLiteral("../../etc"), QStringLiteral("a/b"),
                                QStringLiteral("x y"), QStringLiteral(".."), QString()}) {
        SCOPED_TRACE(uuid.toStdString());
        copier.diskInfoChange({stick(uuid, kDevice, -1)});
        EXPECT_TRUE(copier.getPrepath().isEmpty());
        EXPECT_TRUE(copier.getDeviceId().isEmpty());
    }
    // A good stick after a bad one in the same list is taken.
    copier.diskInfoChange({stick(QStringLiteral("../x"), kDevice, -1), stick(kUuid, kDevice, 0)});
    EXPECT_EQ(copier.getDeviceId(), kUuid);
}

TEST_F(Copy2MoveDiskTest, FollowsTheStickToItsNewMountPath)
{
    plugStick(-1);
    copier.start();
    copier.add_map_actqueue(resultDir, QStringLiteral("a"), picture(Qt::red));
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("a")); }, 5000));

    // Mounted again on /mnt1.
    setMounts({mountLine(kDevice, 1)});
    // The same uuid on another mount point replaces the current path; later copies go to /mnt1 and
    // nothing more is written under /mnt.
    copier.diskInfoChange({stick(kUuid, kDevice, 1)});
    EXPECT_EQ(copier.getPrepath(), PlatformPaths::mountPoint(1));
    // The path under the test root and the plain /mnt1 both match; the old /mnt and the empty path
    // do not.
    EXPECT_TRUE(copier.usesMountPath(PlatformPaths::mountPoint(1)));
    EXPECT_TRUE(copier.usesMountPath(QStringLiteral("/mnt1")));
    EXPECT_FALSE(copier.usesMountPath(PlatformPaths::mountPoint(-1)));
    EXPECT_FALSE(copier.usesMountPath(QString()));

    const auto before = tree(PlatformPaths::mountPoint(-1));
    copier.add_map_actqueue(resultDir, QStringLiteral("b"), picture(Qt::green));
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("b", 1)); }, 5000));
    EXPECT_EQ(tree(PlatformPaths::mountPoint(-1)), before);
}

TEST_F(Copy2MoveDiskTest, PendingCopiesFollowTheStickToItsNewMountPath)
{
    plugStick(-1);
    copier.hold();
    copier.start();
    copier.add_map_actqueue(resultDir, QStringLiteral("a"), picture(Qt::red));
    ASSERT_EQ(copier.pendingCount(), 1);
    // The folder was made on /mnt; the stick now shows up on /mnt1 with it.
    ASSERT_TRUE(QDir().rename(monitorPath(), monitorPath(QString(), 1)));
    setMounts({mountLine(kDevice, 1)});
    copier.diskInfoChange({stick(kUuid, kDevice, 1)});
    copier.release();
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("a", 1)); }, 5000));
    // The copy lands on /mnt1 and nothing is recreated on /mnt.
    EXPECT_FALSE(QFileInfo::exists(monitorPath()));
}

TEST_F(Copy2MoveDiskTest, NothingIsWrittenToAMountPointTheStickIsNoLongerOn)
{
    struct Case
    {
        const char* row;
        QStringList mounts;
    };
    // In every row the mount table fails to show kDevice as what is mounted on /mnt. In the prefix
    // row, /dev/sdb10 must not be taken for /dev/sdb1.
    const Case cases[] = {
        {"mount table without the stick", {}},
        {"another device on the mount point", {mountLine(QStringLiteral("/dev/sdc1"), -1)}},
        {"another device mounted over the stick",
         {mountLine(kDevice, -1), mountLine(QStringLiteral("/dev/sdd1"), -1)}},
        {"the stick on another mount point", {mountLine(kDevice, 2)}},
        {"the device as a prefix only", {mountLine(QStringLiteral("/dev/sdb10"), -1)}},
    };
    copier.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        setMounts(c.mounts);
        copier.diskInfoChange({stick(kUuid, kDevice, -1)});
        const auto before = tree(PlatformPaths::mountPoint(-1));
        copier.add_map_actqueue(resultDir, QStringLiteral("lost"), picture(Qt::red));
        // The picture is refused at add time, not queued and dropped later.
        EXPECT_EQ(copier.pendingCount(), 0);
        settle();
        EXPECT_EQ(tree(PlatformPaths::mountPoint(-1)), before);
        // Not even the monitor folder is made while the mount is in doubt.
        EXPECT_TRUE(before.isEmpty());
        // The stick is removed between rows so each row starts from a fresh diskInfoChange.
        copier.diskInfoChange({});
    }
    // No mount table at all.
    QFile::remove(programDir.rootPath(QStringLiteral("/proc/mounts")));
    copier.diskInfoChange({stick(kUuid, kDevice, -1)});
    copier.add_map_actqueue(resultDir, QStringLiteral("lost"), picture(Qt::red));
    EXPECT_EQ(copier.pendingCount(), 0);
    EXPECT_TRUE(tree(PlatformPaths::mountPoint(-1)).isEmpty());
}

TEST_F(Copy2MoveDiskTest, CopiesWaitingWhenTheStickIsPulledAreDropped)
{
    plugStick();
    copier.hold();
    copier.start();
    for (int i = 0; i < 5; ++i)
        copier.add_map_actqueue(resultDir, QStringLiteral("n%1").arg(i), picture(Qt::red));
    ASSERT_EQ(copier.pendingCount(), 5);
    const QString dayFolder = monitorPath(kToday + QStringLiteral("/camera1/detect2/NG"));
    // The day folder exists before release, so an empty folder afterwards shows that no held copy
    // was written.
    ASSERT_TRUE(QFileInfo(dayFolder).isDir());

    // Pulled: the kernel drops the mount before the monitor's list says so.
    setMounts({});
    copier.release();
    ASSERT_TRUE(sticktest::waitFor([&] { return copier.pendingCount() == 0; }, 5000));
    settle();
    EXPECT_TRUE(QDir(dayFolder).entryList(QDir::Files).isEmpty());
}

TEST_F(Copy2MoveDiskTest, KeepsTheNewestDayFoldersAndOnlyDayFolders)
{
    plugStick();
    copier.setDays(3);
    makeDayFolders({"20240310", "20240311", "20240312", "20240313", "20240314"});
    // Names that are not valid yyyyMMdd dates, shell-like ones included, are never pruned; the
    // monitor_OTHER folder and a day-named folder outside any monitor folder are never touched.
    const QStringList others = {"0 ..", "0 ;touch x", "notes", "2024031", "202403100",
                                "20241301", "2024031a", "-20240101"};
    for (const QString& n : others)
        ASSERT_TRUE(sticktest::writeText(monitorPath(n + QStringLiteral("/keep.txt")), "keep"));
    ASSERT_TRUE(sticktest::writeText(stickPath(QStringLiteral("monitor_OTHER/20200101/a.jpg")), "x"));
    ASSERT_TRUE(sticktest::writeText(stickPath(QStringLiteral("20200101/a.jpg")), "x"));
    const auto outside = tree(PlatformPaths::mountPoint(-1) + QStringLiteral("/monitor_OTHER"));

    copier.start();
    // The new day's folder makes six day folders: the oldest of them goes.
    copier.add_map_actqueue(resultDir, QStringLiteral("a"), picture(Qt::red));
    // Five old day folders plus today make six; with 3 days kept, only one folder, 20240310, is
    // removed by this call.
    QStringList expected = {"20240311", "20240312", "20240313", "20240314", kToday};
    expected += others;
    expected.sort();
    // Checked right after the add call, so the pruning has already happened inside it, before the
    // worker writes the copy.
    EXPECT_EQ(monitorFolders(), expected);

    // Later images of the day remove nothing more.
    copier.add_map_actqueue(resultDir, QStringLiteral("b"), picture(Qt::red));
    EXPECT_EQ(monitorFolders(), expected);
    for (const QString& n : others)
        EXPECT_TRUE(QFileInfo::exists(monitorPath(n + QStringLiteral("/keep.txt")))) << n.toStdString();
    EXPECT_EQ(tree(PlatformPaths::mountPoint(-1) + QStringLiteral("/monitor_OTHER")), outside);
    EXPECT_TRUE(QFileInfo::exists(stickPath(QStringLiteral("20200101/a.jpg"))));
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("b")); }, 5000));
}

// Lowering the kept days (31 to 3, say) once had the image saver wait while
// the whole surplus went in one go.
TEST_F(Copy2MoveDiskTest, PruningRemovesOneDayFolderPerCallOldestFirst)
{
    plugStick();
    copier.setDays(3);
    QStringList days;
    for (int d = 1; d <= 10; ++d)
        days << QStringLiteral("202403%1").arg(d, 2, 10, QLatin1Char('0'));
    makeDayFolders(days);
    copier.start();

    // Every image of a folder not seen yet today makes a new target folder,
    // and only such a call prunes.
    QStringList expected = days + QStringList{kToday};
    // Each call uses a new detect folder, so each call makes a new target folder and may prune
    // one. Calls 1 to 8 remove 20240301 through 20240308 and bring the count to 3; calls 9 and 10
    // remove nothing.
    for (int call = 1; call <= 10; ++call) {
        SCOPED_TRACE(call);
        const QString folder =
            programDir.filePath(QStringLiteral("alarmimage/camera1/detect%1/NG").arg(call));
        copier.add_map_actqueue(folder, QStringLiteral("a"), picture(Qt::red));
        if (expected.size() > 3)
            expected.removeFirst();
        EXPECT_EQ(monitorFolders(), expected);
    }
    EXPECT_EQ(monitorFolders(), (QStringList{"20240309", "20240310", kToday}));
}

TEST_F(Copy2MoveDiskTest, HostileFolderNamesOnTheStickChangeNothingOutsideTheMonitorFolder)
{
    plugStick();
    // With one day kept, the single old folder 20240101 is the only one pruning may remove.
    copier.setDays(1);
    makeDayFolders({"20240101"});
    for (const QString& n : {QStringLiteral("0 .."), QStringLiteral("0 ;touch x"),
                             QStringLiteral("0 ;rm -rf .."), QStringLiteral("$(touch y)")})
        ASSERT_TRUE(sticktest::writeText(monitorPath(n + QStringLiteral("/keep.txt")), "keep"));
    ASSERT_TRUE(sticktest::writeText(stickPath(QStringLiteral("stick-root.txt")), "stick"));
    ASSERT_TRUE(sticktest::writeText(programDir.filePath(QStringLiteral("station.txt")), "station"));

    // Everything of the program folder (the test root included) but the
    // stick's monitor folder.
    auto outside = [this] {
        auto all = tree(programDir.path());
        const QString monitor = QDir(programDir.path()).relativeFilePath(monitorPath());
        for (auto it = all.begin(); it != all.end();) {
            if (it.key() == monitor || it.key().startsWith(monitor + QLatin1Char('/')))
                it = all.erase(it);
            else
                ++it;
        }
        return all;
    };
    const auto before = outside();
    const auto monitorBefore = tree(monitorPath());

    copier.start();
    copier.add_map_actqueue(resultDir, QStringLiteral("a"), picture(Qt::red));
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("a")); }, 5000));

    EXPECT_EQ(outside(), before);
    // Neither file exists afterwards, so none of the shell-like names was run as a command.
    EXPECT_FALSE(QFileInfo::exists(programDir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(programDir.filePath(QStringLiteral("y"))));
    // Inside, only the old day went and today's came.
    auto monitorAfter = tree(monitorPath());
    // Inside the monitor folder the expected change is 20240101 gone and today's folder added;
    // both are taken out of the comparison and everything else must match.
    auto expected = monitorBefore;
    for (auto it = expected.begin(); it != expected.end();) {
        if (it.key().startsWith(QLatin1String("20240101")))
            it = expected.erase(it);
        else
            ++it;
    }
    for (auto it = monitorAfter.begin(); it != monitorAfter.end();) {
        if (it.key().startsWith(kToday))
            it = monitorAfter.erase(it);
        else
            ++it;
    }
    EXPECT_EQ(monitorAfter, expected);
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
}

TEST_F(Copy2MoveDiskTest, LinksOnTheStickAreNeverFollowedOutOfIt)
{
    const QString station = programDir.filePath(QStringLiteral("station"));
    ASSERT_TRUE(sticktest::writeText(station + QStringLiteral("/precious.jpg"), "precious"));
    plugStick();
    copier.setDays(1);
    copier.start();

    // An old day folder that is a link to the station's files.
    QDir().mkpath(monitorPath());
    // A day folder that is a link out of the stick: pruning it must not remove what it points at.
    ASSERT_TRUE(QFile::link(station, monitorPath(QStringLiteral("20240101"))));
    copier.add_map_actqueue(resultDir, QStringLiteral("a"), picture(Qt::red));
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("a")); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(station + QStringLiteral("/precious.jpg")));

    // Today's folder itself a link out of the stick.
    QDir(monitorPath(kToday)).removeRecursively();
    // Today's folder replaced by a link out of the stick: the copy must not be written through it.
    ASSERT_TRUE(QFile::link(station, monitorPath(kToday)));
    const auto before = tree(station);
    copier.add_map_actqueue(resultDir, QStringLiteral("b"), picture(Qt::red));
    settle();
    EXPECT_EQ(tree(station), before);

    // The whole monitor folder a link out of the stick.
    QDir(monitorPath()).removeRecursively();
    // The monitor folder itself a link: nothing is written through it, and the copy does not stay
    // queued.
    ASSERT_TRUE(QFile::link(station, monitorPath()));
    copier.add_map_actqueue(resultDir, QStringLiteral("c"), picture(Qt::red));
    settle();
    EXPECT_EQ(tree(station), before);
    EXPECT_EQ(copier.pendingCount(), 0);
}

TEST_F(Copy2MoveDiskTest, ADayCountBelowOneKeepsOneDayAndNeverTheFolderBeingWritten)
{
    struct Case
    {
        int set;
        int kept;
    };
    // Counts below one are stored as one; other counts are stored as given, and a new copier keeps
    // 31 days.
    for (const Case& c : {Case{0, 1}, Case{-4, 1}, Case{1, 1}, Case{5, 5}}) {
        copier.setDays(c.set);
        EXPECT_EQ(copier.getDays(), c.kept) << c.set;
    }
    EXPECT_EQ(Copy2MoveDisk().getDays(), 31);

    plugStick();
    copier.setDays(0);
    makeDayFolders({"20240313", "20240314"});
    copier.start();
    copier.add_map_actqueue(resultDir, QStringLiteral("a"), picture(Qt::red));
    // With 1 day kept, the first new target folder removes only the oldest, 20240313, leaving
    // 20240314 and today.
    EXPECT_EQ(monitorFolders(), (QStringList{"20240314", kToday}));
    // Images of further folders today take the rest, never today's.
    for (const char* folder : {"alarmimage/camera2/detect1/NG", "alarmimage/camera3/detect1/NG"}) {
        copier.add_map_actqueue(programDir.filePath(QString::fromLatin1(folder)), QStringLiteral("b"),
                                picture(Qt::red));
        // The next new folder removes 20240314; after that only today's folder is left, and it is
        // never pruned.
        EXPECT_EQ(monitorFolders(), QStringList{kToday}) << folder;
    }
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("a")); }, 5000));
}

TEST_F(Copy2MoveDiskTest, WithTheClockSetBackTheDayBeingWrittenStays)
{
    plugStick();
    copier.setDays(1);
    // A day folder dated after today, as after the clock is set back, is the newest by name, yet
    // today's folder still stays.
    makeDayFolders({"20250101"});
    copier.start();
    copier.add_map_actqueue(resultDir, QStringLiteral("a"), picture(Qt::red));
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("a")); }, 5000));
    EXPECT_TRUE(monitorFolders().contains(kToday));
}

TEST_F(Copy2MoveDiskTest, AnImageQueuedBeforeMidnightGoesIntoThatDay)
{
    // Queued 100 ms before midnight; the clock passes into 2024-03-16 before the held copy is
    // written, and the copy still goes into 20240315, the day it was queued.
    StationClock::setOverride(QDateTime(QDate(2024, 3, 15), QTime(23, 59, 59, 900)));
    plugStick();
    copier.hold();
    copier.start();
    copier.add_map_actqueue(resultDir, QStringLiteral("late"), picture(Qt::red));
    StationClock::advance(1000);
    copier.release();
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(copyOf("late")); }, 5000));
    EXPECT_FALSE(QFileInfo::exists(monitorPath(QStringLiteral("20240316"))));
}

TEST_F(Copy2MoveDiskTest, AtMostElevenCopiesWaitAndALaterImageReplacesAnEqualOne)
{
    plugStick();
    copier.hold();
    copier.start();
    // Twelve distinct names against kMaxPending: the twelfth, n11, is dropped.
    for (int i = 0; i < 12; ++i)
        copier.add_map_actqueue(resultDir, QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')),
                                picture(Qt::red));
    EXPECT_EQ(copier.pendingCount(), Copy2MoveDisk::kMaxPending);
    // The same file again: the later picture, no new entry.
    copier.add_map_actqueue(resultDir, QStringLiteral("n00"), picture(Qt::blue));
    EXPECT_EQ(copier.pendingCount(), Copy2MoveDisk::kMaxPending);
    copier.release();

    ASSERT_TRUE(sticktest::waitFor([&] { return copier.pendingCount() == 0; }, 5000));
    settle();
    const QStringList copies =
        QDir(monitorPath(kToday + QStringLiteral("/camera1/detect2/NG")))
            .entryList(QDir::Files, QDir::Name);
    QStringList expected;
    for (int i = 0; i < 11; ++i)
        expected << QStringLiteral("n%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    // Files n00 to n10 exist, n11 does not, and n00 holds the later blue picture.
    EXPECT_EQ(copies, expected);
    EXPECT_TRUE(sticktest::looksLike(QImage(copyOf("n00"), "JPG"), Qt::blue));
}

// Pictures of the largest camera fill the bytes before the jobs: eight
// wait, the ninth is dropped and told.
TEST_F(Copy2MoveDiskTest, PicturesOfTheLargestCameraWaitUpToTheirBytes)
{
    plugStick();
    copier.hold();
    copier.start();
    qntest::LogCapture logs;
    // One picture shared by every entry: the bytes count per copy waiting.
    QImage large(2448, 2048, QImage::Format_RGB32);
    large.fill(Qt::red);
    for (int i = 0; i < 9; ++i)
        copier.add_map_actqueue(resultDir, QStringLiteral("n%1").arg(i), large);
    EXPECT_EQ(copier.pendingCount(), 8);
    EXPECT_EQ(copier.pendingBytes(), 8 * large.sizeInBytes());
    EXPECT_LE(copier.pendingBytes(), Copy2MoveDisk::kMaxPendingBytes);
    // The ninth is refused on bytes while the count of waiting copies is still below kMaxPending.
    EXPECT_EQ(copier.droppedCount(), 1);
    EXPECT_TRUE(logs.has(QtWarningMsg, QStringLiteral("USB copies dropped, queue full (11 waiting or 153.0 MiB held): "
                                                      "camera 1: 1; 1 since the last line, 1 in all")))
        << logs.dump();
    // The same name again is the later picture, no new entry.
    copier.add_map_actqueue(resultDir, QStringLiteral("n0"), large);
    EXPECT_EQ(copier.pendingCount(), 8);
    EXPECT_EQ(copier.droppedCount(), 1);

    // Pulled: nothing of that size is written.
    setMounts({});
    copier.release();
    ASSERT_TRUE(sticktest::waitFor([&] { return copier.pendingCount() == 0; }, 5000));
    EXPECT_EQ(copier.pendingBytes(), 0);
}

// A copy the full queue drops is never lost without a word: the first
// drop is logged at once, a run of them in at most one line a second naming
// the cameras and counts, and the rest once the queue has drained. The
// picture itself stays on the station.
TEST_F(Copy2MoveDiskTest, DropsOfAFullQueueAreLogged)
{
    plugStick();
    copier.hold();
    copier.start();
    qntest::LogCapture logs;
    const QString camera3 = programDir.filePath(QStringLiteral("alarmimage/camera3/detect1/OK"));
    QDir().mkpath(camera3);
    // The first 11 pictures fill the queue for camera 1. Of the 29 later ones, the 14 even numbers
    // go to camera 1 and the 15 odd ones to camera 3. Drop 11, for camera 3, is logged at once;
    // the other 28, 14 per camera, go into the line after release.
    for (int i = 0; i < 40; ++i)
        copier.add_map_actqueue(i < 11 || i % 2 == 0 ? resultDir : camera3,
                                QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')), picture(Qt::red));
    EXPECT_EQ(copier.pendingCount(), Copy2MoveDisk::kMaxPending);
    EXPECT_EQ(copier.droppedCount(), 29);
    EXPECT_EQ(logs.find(QtWarningMsg, QStringLiteral("queue full")),
              QStringList{QStringLiteral("USB copies dropped, queue full (11 waiting or 153.0 MiB held): camera 3: 1; "
                                         "1 since the last line, 1 in all")});

    copier.release();
    ASSERT_TRUE(sticktest::waitFor([&] {
        return logs.has(QtWarningMsg, QStringLiteral("camera 1: 14, camera 3: 14; 28 since the last line, 29 in all"));
    }, 5000)) << logs.dump();
    // Two lines in all: the first drop and the summary of the rest.
    EXPECT_EQ(logs.count(QtWarningMsg, QStringLiteral("queue full")), 2) << logs.dump();
    ASSERT_TRUE(sticktest::waitFor([&] { return copier.pendingCount() == 0; }, 5000));
    settle();
    // Only the 11 pictures that were queued reach the stick.
    EXPECT_EQ(QDir(monitorPath(kToday + QStringLiteral("/camera1/detect2/NG"))).entryList(QDir::Files).size(), 11);
}

TEST_F(Copy2MoveDiskTest, QueuesNothingWhileOffOrForImagesThatAreNoResultImages)
{
    plugStick();
    // Before start nothing is queued and nothing is made on the stick.
    copier.add_map_actqueue(resultDir, QStringLiteral("off"), picture(Qt::red));
    EXPECT_EQ(copier.pendingCount(), 0);
    EXPECT_TRUE(tree(PlatformPaths::mountPoint(-1)).isEmpty());

    copier.start();
    struct Case
    {
        const char* row;
        QString dir;
        QString name;
    };
    // Rejected at add time: a folder not below alarmimage, a folder that climbs out of it, and a
    // name that is empty, is "..", or holds a folder part.
    const Case cases[] = {
        {"folder without alarmimage", programDir.filePath(QStringLiteral("images")), QStringLiteral("a")},
        {"folder climbing out", resultDir + QStringLiteral("/../../../.."), QStringLiteral("a")},
        {"name with a folder", resultDir, QStringLiteral("../../a")},
        {"name ..", resultDir, QStringLiteral("..")},
        {"empty name", resultDir, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        copier.add_map_actqueue(c.dir, c.name, picture(Qt::red));
        EXPECT_EQ(copier.pendingCount(), 0);
    }
    EXPECT_TRUE(tree(PlatformPaths::mountPoint(-1)).isEmpty());

    copier.stop();
    EXPECT_FALSE(copier.isRunning());
    // After stop nothing is queued.
    copier.add_map_actqueue(resultDir, QStringLiteral("stopped"), picture(Qt::red));
    EXPECT_EQ(copier.pendingCount(), 0);
}

// A 2-core station's global pool has two threads. The stick monitor and the
// copier once held one each for as long as they ran, so the wait box's job
// and the face-camera search never started.
TEST_F(Copy2MoveDiskTest, UsbLoopsLeaveTheGlobalPoolToOtherJobs)
{
    struct Row
    {
        const char* name;
        int poolThreads;
        bool monitor;
        bool copies;
    };
    const Row rows[] = {
        {"both loops, two pool threads", 2, true, true},
        {"stick monitor alone, one pool thread", 1, true, false},
        {"copier alone, one pool thread", 1, false, true},
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    // Restores the pool's thread count on every way out of the test, including an ASSERT that
    // returns early.
    struct RestorePool
    {
        QThreadPool* pool;
        int threads;
        ~RestorePool() { pool->setMaxThreadCount(threads); }
    } restore{pool, pool->maxThreadCount()};

    plugStick();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Earlier rows' jobs must finish before the thread count is lowered, so each row starts
        // with only its own loops holding threads.
        ASSERT_TRUE(pool->waitForDone(10000));
        pool->setMaxThreadCount(r.poolThreads);
        DiskManager monitor;
        if (r.monitor)
            monitor.start();
        if (r.copies)
            copier.start();
        EXPECT_EQ(monitor.isRunning(), r.monitor);
        EXPECT_EQ(copier.isRunning(), r.copies);

        auto ran = std::make_shared<std::atomic<bool>>(false);
        pool->start([ran] { ran->store(true); });
        // The pool job must start within 5 s while the loops run; with one or two pool threads
        // that fails if the loops keep pool threads for their whole run.
        const bool jobRan = qntest::waitFor([&] { return ran->load(); }, 5000);
        // The loops still work meanwhile.
        if (r.copies) {
            copier.add_map_actqueue(resultDir, QString::fromLatin1(r.name), picture(Qt::red));
            EXPECT_TRUE(qntest::waitFor([&] { return QFileInfo::exists(copyOf(r.name)); }, 5000));
        }
        // The loops are stopped before jobRan is checked, so a failing row still leaves nothing
        // running for the next one.
        monitor.stop();
        copier.stop();
        EXPECT_FALSE(monitor.isRunning());
        EXPECT_TRUE(jobRan);
    }
}

TEST_F(Copy2MoveDiskTest, MountTableLinesAreReadAsTheKernelEscapesThem)
{
    const QString spaced = PlatformPaths::path(QStringLiteral("/mnt/usb stick"));
    QDir().mkpath(spaced);
    // The mount table writes a space as the octal escape \040; isMounted must read it back as
    // /mnt/usb stick.
    setMounts({QStringLiteral("/dev/sdb1 /mnt/usb\\040stick vfat rw 0 0")});
    EXPECT_TRUE(DiskManager::isMounted(spaced, kDevice));
    EXPECT_TRUE(DiskManager::isMounted(QStringLiteral("/mnt/usb stick"), kDevice));
    EXPECT_FALSE(DiskManager::isMounted(spaced, QStringLiteral("/dev/sdc1")));
    // An empty device matches whatever device is mounted there.
    EXPECT_TRUE(DiskManager::isMounted(spaced, QString()));
    // The root file system is never a stick.
    EXPECT_FALSE(DiskManager::isMounted(PlatformPaths::root(), QStringLiteral("/dev/vda1")));
    EXPECT_FALSE(DiskManager::isMounted(QString(), kDevice));
}

TEST(Copy2MoveDiskDayStamp, OnlyValidDatesWrittenYyyyMMddAreDayFolders)
{
    struct Row
    {
        const char* name;
        bool day;
    };
    // Only eight ASCII digits forming a real date count: 20240229 is a leap day, 20230229 is not.
    // Fullwidth digits, separators, a leading space, seven or nine digits and the empty string are
    // all refused.
    const Row rows[] = {
        {"20240315", true},  {"19991231", true},  {"20240229", true},   {"20230229", false},
        {"20241301", false}, {"2024031", false},  {"202403150", false}, {"0 ..", false},
        {"0 ;touch x", false}, {"2024-03-15", false}, {"２０２４０３１５", false}, {"", false},
        {" 20240315", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Copy2MoveDisk::isDayStamp(QString::fromUtf8(r.name)), r.day) << r.name;
}

}  // namespace
