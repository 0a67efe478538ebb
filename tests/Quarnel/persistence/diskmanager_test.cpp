/*
 * Tests the diskinfo parsers on tables of rows, then DiskManager against the fake root of
 * DiskFixture. Each scanOnce() pass reads the udev files, by-uuid links and mount table, mounts
 * new sticks on free points and unmounts pulled ones where the monitor mounted them. When the list
 * changed, the pass emits diskInfoChange with the whole current list. Mount and umount never reach
 * the host: the fixture records them and edits its table, so the recorded lines and the table are
 * what the tests check. Internal disks, foreign mounts, failed mounts, the threaded loop and desk
 * mode are covered too.
 */
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "commandrunner.h"
#include "diskfixture.h"
#include "diskmanager.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "testsupport.h"

namespace {

using disktest::DiskFixture;

QStringList uuidsOf(const QVector<UPanInfo>& list)
{
    // Keeps the list's order, so the order of an announcement can be compared as strings.
    QStringList out;
    for (const UPanInfo& info : list)
        out << info.uuid;
    return out;
}

QVector<UPanInfo> announced(const QSignalSpy& spy, int index)
{
    // The signal carries the whole list as its only argument.
    return spy.at(index).at(0).value<QVector<UPanInfo>>();
}

// ---- parsers ---------------------------------------------------------------------------

TEST(DiskParsers, UdevFileRows)
{
    struct Row
    {
        // An empty expected string means the parser must leave that field empty.
        const char* name;
        QByteArray text;
        const char* uuid;
        const char* label;
        const char* bus;
        const char* fsType;
        const char* byPath;
    };
    // The rows show the uuid comes only from an "S:disk/by-uuid/" line, taken after its last
    // slash; keys match whole and case-sensitively, and of repeated lines the last wins. The junk
    // row's explicit length of 12 keeps its leading NUL, where a plain literal would end at it.
    const Row rows[] = {
        {"usb partition",
         "S:disk/by-id/usb-Generic-0:0-part1\nS:disk/by-uuid/1A2B-3C4D\nS:disk/by-label/KINGSTON\n"
         "S:disk/by-path/pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0-part1\nE:ID_BUS=usb\nE:ID_FS_TYPE=vfat\n",
         "1A2B-3C4D", "KINGSTON", "usb", "vfat", "pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0-part1"},
        {"whole disk: no uuid line", "S:disk/by-id/usb-Generic\nE:ID_BUS=usb\nE:DEVTYPE=disk\n", "", "",
         "usb", "", ""},
        {"last line of a kind wins", "S:disk/by-uuid/first\nE:ID_BUS=ata\nS:disk/by-uuid/second\nE:ID_BUS=usb\n",
         "second", "", "usb", "", ""},
        {"partuuid is no uuid", "S:disk/by-partuuid/abcd-01\nE:ID_FS_UUID=zz\n", "", "", "", "", ""},
        {"keys must match whole", "E:ID_BUS_TYPE=usb\nE:ID_FS_TYPE_OLD=ext4\n", "", "", "", "", ""},
        {"matching is case-sensitive", "s:disk/by-uuid/x\ne:ID_BUS=usb\n", "", "", "", "", ""},
        {"value after the key", "E:ID_BUS=us=b\n", "", "", "us=b", "", ""},
        {"no final line break", "S:disk/by-uuid/u-1", "u-1", "", "", "", ""},
        {"empty file", "", "", "", "", "", ""},
        {"binary junk", QByteArray("\0\xff\xfeS:disk/by-uuid/\n\n", 12), "", "", "", "", ""},
        {"uuid after the last slash", "S:disk/by-uuid/../../etc\n", "etc", "", "", "", ""},
    };
    for (const Row& r : rows) {
        // SCOPED_TRACE tags each failure with its row name.
        SCOPED_TRACE(r.name);
        const UPanInfo info = diskinfo::parseUdevData(r.text);
        EXPECT_EQ(info.uuid, QString::fromUtf8(r.uuid));
        EXPECT_EQ(info.label, QString::fromUtf8(r.label));
        EXPECT_EQ(info.bus, QString::fromUtf8(r.bus));
        EXPECT_EQ(info.fsType, QString::fromUtf8(r.fsType));
        EXPECT_EQ(info.byPath, QString::fromUtf8(r.byPath));
        // Device and mount point never come from the udev file; the monitor fills them from the
        // link and the table.
        EXPECT_TRUE(info.device.isEmpty());
        EXPECT_TRUE(info.mountPath.isEmpty());
    }
}

TEST(DiskParsers, MountTableRows)
{
    struct Row
    {
        const char* name;
        QByteArray text;
        QStringList expected;  // device|mountPoint|type per entry
    };
    // Octal escapes as /proc/mounts writes them: \040 a blank, \011 a tab, \134 a backslash;
    // escapes without three octal digits stay as written. Lines with fewer than two fields are
    // skipped. The row with explicit length 25 keeps both NULs, and a field that starts with one
    // yields no entry.
    const Row rows[] = {
        {"plain lines",
         "/dev/sda2 / ext4 rw,relatime 0 0\nproc /proc proc rw 0 0\n/dev/sdb1 /mnt vfat rw 0 0\n",
         {"/dev/sda2|/|ext4", "proc|/proc|proc", "/dev/sdb1|/mnt|vfat"}},
        {"escaped blanks, tabs and backslashes",
         "/dev/sdb1 /mnt/usb\\040stick vfat rw 0 0\n/dev/sdc1 /a\\011b\\134c vfat rw 0 0\n",
         {"/dev/sdb1|/mnt/usb stick|vfat", "/dev/sdc1|/a\tb\\c|vfat"}},
        {"bad escapes stay as written", "/dev/sdb1 /x\\999\\04 vfat\n", {"/dev/sdb1|/x\\999\\04|vfat"}},
        {"short and blank lines", "\n/dev/sdb1\n\n/dev/sdc1 /mnt0\n", {"/dev/sdc1|/mnt0|"}},
        {"tabs and repeated blanks", "/dev/sdb1\t /mnt   vfat\n", {"/dev/sdb1|/mnt|vfat"}},
        {"fields that read as empty", QByteArray("\0x /mnt vfat\n/dev/sdb1 \0\n", 25), {}},
        {"nothing", "", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QStringList got;
        for (const MountEntry& e : diskinfo::parseMountTable(r.text))
            got << e.device + '|' + e.mountPoint + '|' + e.fsType;
        EXPECT_EQ(got, r.expected);
    }
    // Of two lines for "/", the later one, /dev/sda2, is the root device; with no "/" line the
    // result is empty.
    EXPECT_EQ(diskinfo::rootDevice(diskinfo::parseMountTable(
                  "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /mnt vfat\n/dev/sda2 / ext4 rw 0 0\n")),
              QStringLiteral("/dev/sda2"));
    EXPECT_EQ(diskinfo::rootDevice(diskinfo::parseMountTable("/dev/sdb1 /mnt vfat\n")), QString());
}

TEST(DiskParsers, DiskOfPartitionRows)
{
    // sd, vd and xvd names lose their trailing digits, nvme and mmcblk names lose a "pN" suffix;
    // md0, dm-1, "sd" with no letter, an upper-case letter, a bare number and an empty string come
    // back unchanged.
    const QList<QPair<QString, QString>> rows = {
        {"/dev/sda2", "/dev/sda"},         {"/dev/sda", "/dev/sda"},
        {"/dev/sdaa12", "/dev/sdaa"},      {"/dev/nvme0n1p2", "/dev/nvme0n1"},
        {"/dev/nvme0n1", "/dev/nvme0n1"},  {"/dev/mmcblk0p1", "/dev/mmcblk0"},
        {"/dev/vda1", "/dev/vda"},         {"/dev/xvdb3", "/dev/xvdb"},
        {"/dev/md0", "/dev/md0"},          {"/dev/dm-1", "/dev/dm-1"},
        {"/dev/sd1", "/dev/sd1"},          {"/dev/sdB1", "/dev/sdB1"},
        {"12", "12"},                      {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(diskinfo::diskOfPartition(r.first), r.second) << r.first.toStdString();
}

TEST(DiskParsers, SafeUuidRows)
{
    // Letters, digits, '-' and '_' pass; a leading dot or dash, slashes, blanks, shell characters,
    // non-ASCII letters and the 70-character string fail.
    for (const char* good : {"1A2B-3C4D", "0123456789ABCDEF", "3f1c2a9e-7b8d-4e5f-9a0b-1c2d3e4f5a6b",
                             "a_b", "x"})
        EXPECT_TRUE(diskinfo::isSafeUuid(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", "..", ".hidden", "-rf", "a/b", "a b", "a;b", "$(x)", "ünï",
                            "0123456789012345678901234567890123456789012345678901234567890123456789"})
        EXPECT_FALSE(diskinfo::isSafeUuid(QString::fromUtf8(bad))) << bad;
}

// ---- the monitor -----------------------------------------------------------------------

class DiskMonitor : public DiskFixture
{
};

TEST_F(DiskMonitor, HotPluggedStickIsMountedOnMntAndAnnouncedOnce)
{
    DiskManager dm;
    // Building the manager runs no command.
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
    // The system disk is the disk of the root mount, found when the manager is built.
    EXPECT_EQ(dm.systemDisk(), QStringLiteral("/dev/vda"));
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);

    // With no stick plugged a pass emits nothing.
    dm.scanOnce();
    EXPECT_EQ(spy.size(), 0);
    EXPECT_TRUE(dm.getMountPath().isEmpty());

    // The whole disk, minor 16, has no uuid and is skipped; only partition 17 is mounted.
    plugDisk(16);
    plug(17, "1A2B-3C4D", "sdb1", "vfat", "usb", "KINGSTON");
    dm.scanOnce();
    // The first stick goes on mnt(-1).
    EXPECT_EQ(lines(), QStringList{"mount /dev/sdb1 " + mnt(-1)});
    ASSERT_EQ(spy.size(), 1);
    const QVector<UPanInfo> list = announced(spy, 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].uuid, QStringLiteral("1A2B-3C4D"));
    EXPECT_EQ(list[0].label, QStringLiteral("KINGSTON"));
    EXPECT_EQ(list[0].device, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(list[0].bus, QStringLiteral("usb"));
    EXPECT_EQ(list[0].mountPath, mnt(-1));
    // The announced record holds uuid, label, device, bus and point; byPath and fsType stay empty
    // here although the udev file has both.
    EXPECT_TRUE(list[0].byPath.isEmpty());
    EXPECT_TRUE(list[0].fsType.isEmpty());
    EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 1);
    EXPECT_EQ(dm.getMountPath(), QStringList{mnt(-1)});
    EXPECT_EQ(dm.get_mountDisk("1A2B-3C4D").mountPath, mnt(-1));

    // Passes without a change run no command and emit nothing.
    dm.scanOnce();
    dm.scanOnce();
    EXPECT_EQ(lines().size(), 1);
    EXPECT_EQ(spy.size(), 1);
    // Every command the monitor runs is one desk mode refuses to run.
    for (const qntest::RecordedCommand& c : qntest::commands().calls())
        EXPECT_TRUE(CommandRunner::changesHost(c.program, c.arguments)) << c.line().toStdString();
}

TEST_F(DiskMonitor, MountPointsAreHandedOutInOrderAndAFreedOneIsReused)
{
    DiskManager dm;
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    const QStringList nodes = {"sdb1", "sdc1", "sdd1", "sde1", "sdf1"};
    for (int i = 0; i < nodes.size(); ++i) {
        // Minors 17, 33, 49, 65 and 81, one partition per node.
        plug(17 + 16 * i, QStringLiteral("STICK-%1").arg(i), nodes[i]);
        dm.scanOnce();
        // Points go out in order: stick i gets mnt(i - 1), from mnt(-1) up to mnt(3).
        EXPECT_EQ(dm.get_mountDisk(QStringLiteral("STICK-%1").arg(i)).mountPath, mnt(i - 1)) << i;
    }
    EXPECT_EQ(spy.size(), 5);
    EXPECT_EQ(dm.getMountPath(), (QStringList{mnt(-1), mnt(0), mnt(1), mnt(2), mnt(3)}));

    resetCommands();
    // 17 + 16 is the minor of STICK-1, which sits on mnt(0).
    unplug(17 + 16, "STICK-1");
    dm.scanOnce();
    EXPECT_EQ(lines(), QStringList{"umount " + mnt(0)});
    ASSERT_EQ(spy.size(), 6);
    // After a removal the signal carries the remaining list, not the change.
    EXPECT_EQ(uuidsOf(announced(spy, 5)), (QStringList{"STICK-0", "STICK-2", "STICK-3", "STICK-4"}));

    plug(17 + 16 * 5, "STICK-5", "sdg1");
    dm.scanOnce();
    EXPECT_EQ(dm.get_mountDisk("STICK-5").mountPath, mnt(0));
    // The freed mnt(0) is reused, and the list keeps arrival order: STICK-5 comes last though its
    // point sorts second.
    EXPECT_EQ(dm.getMountPath(), (QStringList{mnt(-1), mnt(1), mnt(2), mnt(3), mnt(0)}));
}

TEST_F(DiskMonitor, SixthStickIsNotMountedOverAUsedMountPoint)
{
    DiskManager dm;
    const QStringList nodes = {"sdb1", "sdc1", "sdd1", "sde1", "sdf1"};
    for (int i = 0; i < nodes.size(); ++i)
        plug(17 + 16 * i, QStringLiteral("STICK-%1").arg(i), nodes[i]);
    // One pass mounts all five sticks.
    dm.scanOnce();
    ASSERT_EQ(dm.getMountPath().size(), 5);
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    const int before = lines().size();

    plug(17 + 16 * 5, "STICK-5", "sdg1");
    dm.scanOnce();
    dm.scanOnce();
    // With all five points taken, the sixth stick runs no command and is not listed.
    EXPECT_EQ(lines().size(), before) << lines().join('\n').toStdString();
    EXPECT_EQ(spy.size(), 0);
    EXPECT_TRUE(dm.get_mountDisk("STICK-5").uuid.isEmpty());
    // No free point is left, so the next free path is empty.
    EXPECT_TRUE(dm.get_efficientMountPath().isEmpty());
    for (int i = -1; i < 4; ++i)
        EXPECT_EQ(mounts().count((' ' + mnt(i) + ' ').toUtf8()), 1) << i;

    // A point that comes free is taken in the same pass that frees it.
    unplug(17 + 16 * 2, "STICK-2");
    // 17 + 16 * 2 is STICK-2 on mnt(1); the same pass unmounts it and mounts STICK-5 there, in one
    // announcement of five.
    dm.scanOnce();
    EXPECT_EQ(dm.get_mountDisk("STICK-5").mountPath, mnt(1));
    EXPECT_EQ(mountLines("/dev/sdg1", mnt(1)), 1);
    EXPECT_EQ(mountLines("/dev/sdd1", mnt(1)), 0);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(announced(spy, 0).size(), 5);
}

TEST_F(DiskMonitor, PulledStickIsUnmountedWhereTheMonitorMountedItOnly)
{
    DiskManager dm;
    plug(17, "1A2B-3C4D", "sdb1");
    dm.scanOnce();
    // Mounted twice on its point, and once somewhere else by someone else.
    appendMount("/dev/sdb1", mnt(-1));
    // The table now holds two lines of sdb1 on mnt(-1), the monitor's and one more, plus one on
    // /media/usb.
    appendMount("/dev/sdb1", "/media/usb");
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    resetCommands();

    unplug(17, "1A2B-3C4D");
    dm.scanOnce();
    // One umount per line on the monitor's point, each taking off the most recent match;
    // /media/usb is not the monitor's mount and stays.
    EXPECT_EQ(lines(), (QStringList{"umount " + mnt(-1), "umount " + mnt(-1)}));
    EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 0);
    EXPECT_EQ(mountLines("/dev/sdb1", "/media/usb"), 1);
    ASSERT_EQ(spy.size(), 1);
    // An empty list is announced when the last stick goes.
    EXPECT_TRUE(announced(spy, 0).isEmpty());
    EXPECT_TRUE(dm.getMountPath().isEmpty());
}

TEST_F(DiskMonitor, StickWhoseLinkWentCountsAsGone)
{
    DiskManager dm;
    plug(17, "1A2B-3C4D", "sdb1");
    dm.scanOnce();
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    // The udev file stays; only the link is gone, and that alone unmounts the stick.
    unlink("1A2B-3C4D");
    dm.scanOnce();
    EXPECT_EQ(linesOf("umount"), QStringList{"umount " + mnt(-1)});
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(announced(spy, 0).isEmpty());
}

TEST_F(DiskMonitor, BusyMountOfAPulledStickIsDetachedLazily)
{
    DiskManager dm;
    plug(17, "1A2B-3C4D", "sdb1");
    dm.scanOnce();
    // The fixture now refuses a plain umount of mnt(-1).
    holdBusy(mnt(-1));
    unplug(17, "1A2B-3C4D");
    dm.scanOnce();
    // After the plain umount fails, the lazy one detaches it.
    EXPECT_EQ(linesOf("umount"), (QStringList{"umount " + mnt(-1), "umount -l " + mnt(-1)}));
    EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 0);
    // The point is free for the next stick.
    plug(33, "NEXT-0001", "sdc1");
    dm.scanOnce();
    EXPECT_EQ(dm.get_mountDisk("NEXT-0001").mountPath, mnt(-1));
}

TEST_F(DiskMonitor, FailedMountIsRetriedAfterAPauseWithoutAnnouncement)
{
    struct Row
    {
        const char* name;
        bool exitCodeFails;  // else "mount" says yes but the table never shows it
    };
    for (const Row& r : {Row{"mount exits with an error", true}, Row{"table never shows it", false}}) {
        SCOPED_TRACE(r.name);
        // The fixture keeps its state across rows, so each row resets commands, table and stick
        // before building a new manager.
        resetCommands();
        setMounts("/dev/vda1 / ext4 rw 0 0\n");
        unplug(17, "1A2B-3C4D");
        DiskManager dm;
        QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
        plug(17, "1A2B-3C4D", "sdb1");
        if (r.exitCodeFails)
            failMount("/dev/sdb1");
        else
            vanishMount("/dev/sdb1");

        QElapsedTimer timer;
        timer.start();
        dm.scanOnce();
        if (!r.exitCodeFails) {
            // When mount reports success, the pass waits kMountSettleMs for the line to show in
            // the table before counting the mount as failed.
            EXPECT_GE(timer.elapsed(), DiskManager::kMountSettleMs - 20);
        }
        // Not on the very next pass, but once the pause is over.
        QElapsedTimer sinceFailure;
        sinceFailure.start();
        dm.scanOnce();
        // Checked only when this pass ran before the retry pause could have passed, so a slow
        // machine does not fail the test.
        if (sinceFailure.elapsed() < DiskManager::kMountRetryMs - 100) {
            EXPECT_EQ(linesOf("mount").size(), 1);
        }
        const int tries = linesOf("mount").size();
        // After the pause a pass tries again, still without announcing.
        QTest::qWait(DiskManager::kMountRetryMs + 50);
        dm.scanOnce();
        EXPECT_EQ(linesOf("mount").size(), tries + 1);
        EXPECT_EQ(spy.size(), 0);
        EXPECT_TRUE(dm.getDiskList().isEmpty());

        // allowMount clears both failure kinds, so the next try after the pause succeeds.
        allowMount("/dev/sdb1");
        QTest::qWait(DiskManager::kMountRetryMs + 50);
        dm.scanOnce();
        EXPECT_EQ(linesOf("mount").size(), tries + 2);
        // Every try uses the same device and point.
        for (const QString& line : linesOf("mount"))
            EXPECT_EQ(line, "mount /dev/sdb1 " + mnt(-1));
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(announced(spy, 0).at(0).mountPath, mnt(-1));
        EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 1);
    }
}

TEST_F(DiskMonitor, StickWhoseLinkComesAPassLaterIsAddedThen)
{
    DiskManager dm;
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    writeUdev(17, partitionData("1A2B-3C4D", "vfat", "usb", QString()));
    // A udev file with no link yet is not a stick.
    dm.scanOnce();
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(spy.size(), 0);
    link("1A2B-3C4D", "sdb1");
    dm.scanOnce();
    EXPECT_EQ(lines(), QStringList{"mount /dev/sdb1 " + mnt(-1)});
    EXPECT_EQ(spy.size(), 1);
}

TEST_F(DiskMonitor, StickBackOnAnotherDeviceNodeIsMountedAgainInTheSamePass)
{
    DiskManager dm;
    plug(17, "1A2B-3C4D", "sdb1", "vfat", "usb", "KINGSTON");
    dm.scanOnce();
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    resetCommands();

    // The uuid now resolves to sdc1: the same pass unmounts the old point and mounts the new node
    // on it, with one announcement that keeps the label.
    link("1A2B-3C4D", "sdc1");
    dm.scanOnce();
    EXPECT_EQ(lines(), (QStringList{"umount " + mnt(-1), "mount /dev/sdc1 " + mnt(-1)}));
    ASSERT_EQ(spy.size(), 1);
    const QVector<UPanInfo> list = announced(spy, 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].device, QStringLiteral("/dev/sdc1"));
    EXPECT_EQ(list[0].label, QStringLiteral("KINGSTON"));
    EXPECT_EQ(list[0].mountPath, mnt(-1));
}

TEST_F(DiskMonitor, StickWhoseMountWentIsMountedAgain)
{
    DiskManager dm;
    plug(17, "1A2B-3C4D", "sdb1");
    dm.scanOnce();
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    // The table loses the stick's line, as if someone unmounted it.
    setMounts("/dev/vda1 / ext4 rw 0 0\n");
    dm.scanOnce();
    // The second mount line is the remount; the point stays mnt(-1) and one announcement follows.
    EXPECT_EQ(linesOf("mount").size(), 2);
    EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 1);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(announced(spy, 0).at(0).mountPath, mnt(-1));
}

TEST_F(DiskMonitor, TwoNewSticksInOnePassGoInUuidOrderAndMountFromTheLast)
{
    DiskManager dm;
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    // BBBB is written first, so minor 17's file is the newer one.
    plug(33, "BBBB-0002", "sdc1");
    plug(17, "AAAA-0001", "sdb1");
    dm.scanOnce();
    // BBBB-0002 is mounted first and takes mnt(-1); AAAA-0001 gets mnt(0).
    EXPECT_EQ(lines(), (QStringList{"mount /dev/sdc1 " + mnt(-1), "mount /dev/sdb1 " + mnt(0)}));
    ASSERT_EQ(spy.size(), 1);
    const QVector<UPanInfo> list = announced(spy, 0);
    // The announcement is in uuid order, so its first entry sits on mnt(0).
    EXPECT_EQ(uuidsOf(list), (QStringList{"AAAA-0001", "BBBB-0002"}));
    EXPECT_EQ(list[0].mountPath, mnt(0));
    EXPECT_EQ(list[1].mountPath, mnt(-1));
}

TEST_F(DiskMonitor, OfTwoUdevFilesWithOneUuidTheNewerCounts)
{
    DiskManager dm;
    writeUdev(33, partitionData("1A2B-3C4D", "vfat", "usb", "OLD"));
    // Minor 17 is written second, so its file has the later modification time and its label wins.
    writeUdev(17, partitionData("1A2B-3C4D", "vfat", "usb", "NEW"));
    link("1A2B-3C4D", "sdb1");
    dm.scanOnce();
    ASSERT_EQ(dm.getDiskList().size(), 1);
    EXPECT_EQ(dm.getDiskList().at(0).label, QStringLiteral("NEW"));
}

TEST_F(DiskMonitor, FileFirstSeenWithoutUuidIsReadAgainOnceItChanges)
{
    // The node's first user was a stick without a file system; the next has one.
    DiskManager dm;
    // No by-uuid line, so the file yields no stick on this pass.
    writeUdev(17, "S:disk/by-id/usb-Generic-part1\nE:ID_BUS=usb\nE:DEVTYPE=partition\n");
    dm.scanOnce();
    EXPECT_TRUE(dm.getDiskList().isEmpty());
    // plug rewrites the same file with a later modification time and adds the link; the next pass
    // reads the uuid.
    plug(17, "1A2B-3C4D", "sdb1");
    dm.scanOnce();
    EXPECT_EQ(dm.get_mountDisk("1A2B-3C4D").mountPath, mnt(-1));
}

TEST_F(DiskMonitor, InternalDisksAreNeverMountedOrUnmounted)
{
    // System disk sda (root on sda2, a FAT boot partition sda1), a second
    // internal disk sdb whose FAT partition someone mounted on /mnt.
    setMounts(("/dev/sda2 / ext4 rw 0 0\n/dev/sdb1 " + mnt(-1) + " vfat rw 0 0\n").toUtf8());
    // Bus "ata" marks these as internal partitions.
    plug(1, "BOOT-0001", "sda1", "vfat", "ata");
    plug(2, "ROOT-0002", "sda2", "ext4", "ata");
    plug(17, "DATA-0003", "sdb1", "vfat", "ata");

    DiskManager dm;
    // Root on /dev/sda2 makes /dev/sda the system disk.
    EXPECT_EQ(dm.systemDisk(), QStringLiteral("/dev/sda"));
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
    dm.scanOnce();
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
    EXPECT_TRUE(dm.getDiskList().isEmpty());
    // Neither the system disk's partitions nor sdb1 on the internal disk are listed.
    EXPECT_TRUE(dm.presentSticks().isEmpty());

    plug(33, "1A2B-3C4D", "sdc1");
    dm.scanOnce();
    // mnt(-1) already holds sdb1, so the stick gets the next point with nothing on it, mnt(0).
    EXPECT_EQ(lines(), QStringList{"mount /dev/sdc1 " + mnt(0)});
    unplug(33, "1A2B-3C4D");
    dm.scanOnce();
    EXPECT_EQ(lines(), (QStringList{"mount /dev/sdc1 " + mnt(0), "umount " + mnt(0)}));

    // Asked by name, the monitor still leaves them alone.
    dm.clear_mount(mnt(-1));
    dm.clear_mount("/dev/sdb1");
    dm.clear_mount("/dev/sda2");
    EXPECT_FALSE(dm.umountCommand("/dev/sdb1"));
    EXPECT_FALSE(dm.umountCommand("/dev/sda1"));
    // unmountMountPoints also skips mnt(-1); the only umount recorded is the stick's.
    unmountMountPoints({mnt(-1)});
    EXPECT_EQ(linesOf("umount"), QStringList{"umount " + mnt(0)});
    EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 1);
}

TEST_F(DiskMonitor, SystemDiskOnTheUsbBusIsLeftAlone)
{
    struct Row
    {
        const char* name;
        QByteArray rootLine;
    };
    // The root device is given directly or through its uuid link, which resolves to sdb2.
    const Row rows[] = {
        {"root named by its node", "/dev/sdb2 / ext4 rw 0 0\n"},
        {"root named by a uuid link", "/dev/disk/by-uuid/ROOT-0002 / ext4 rw 0 0\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        resetCommands();
        // Its boot partition mounted on a station point by someone else.
        setMounts(r.rootLine + ("/dev/sdb1 " + mnt(0) + " vfat rw 0 0\n").toUtf8());
        // All three partitions are on the usb bus by default.
        plug(17, "BOOT-0001", "sdb1", "vfat");
        plug(18, "ROOT-0002", "sdb2", "ext4");
        plug(33, "1A2B-3C4D", "sdc1");
        DiskManager dm;
        // Either root line gives /dev/sdb as the system disk.
        EXPECT_EQ(dm.systemDisk(), QStringLiteral("/dev/sdb"));
        dm.scanOnce();
        // Only sdc1 is mounted; sdb1 and sdb2 belong to the system disk and are skipped despite
        // the usb bus, and with mnt(0) taken the stick gets mnt(-1).
        EXPECT_EQ(lines(), QStringList{"mount /dev/sdc1 " + mnt(-1)});
        EXPECT_EQ(uuidsOf(dm.getDiskList()), QStringList{"1A2B-3C4D"});
        EXPECT_EQ(mountLines("/dev/sdb1", mnt(0)), 1);
        // Unplugged so the next row starts without it.
        unplug(33, "1A2B-3C4D");
    }
}

TEST_F(DiskMonitor, MountsFoundAtStartStayWhereTheyAre)
{
    // Left by an earlier run or made by someone else: a stick that is gone
    // (its node too) on /mnt1, the present stick on /mnt0, and an unknown
    // device that is still there on /mnt2. None of them is the monitor's.
    setMounts(("/dev/vda1 / ext4 rw 0 0\n/dev/sdd1 " + mnt(1) + " vfat rw 0 0\n/dev/sdb1 " + mnt(0)
               + " vfat rw 0 0\n/dev/sde1 " + mnt(2) + " ext4 rw 0 0\n")
                  .toUtf8());
    // The node of the unknown device exists in the fake root, so that device counts as present.
    ASSERT_TRUE(programDir.writeFile("root/dev/sde1", ""));
    plugDisk(16);
    plug(17, "1A2B-3C4D", "sdb1");
    const QByteArray table = mounts();

    DiskManager dm;
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    // None of the three mounts is unmounted: no command runs and the table stays byte for byte.
    dm.scanOnce();
    // The present stick is listed where it is, without a command.
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(uuidsOf(announced(spy, 0)), QStringList{"1A2B-3C4D"});
    // The present stick is listed on the point it already had, mnt(0).
    EXPECT_EQ(announced(spy, 0).at(0).mountPath, mnt(0));
    EXPECT_EQ(mounts(), table);

    // A new stick takes the first point nothing is mounted on.
    plug(33, "NEXT-0001", "sdc1");
    dm.scanOnce();
    // mnt(-1) is the first point with no line in the table.
    EXPECT_EQ(lines(), QStringList{"mount /dev/sdc1 " + mnt(-1)});
}

// The monitor once took off, when it was made, whatever was mounted on its
// mount points: an export's stick on /mnt too.
TEST_F(DiskMonitor, StickSomeoneElseMountedOnMntAtStartIsNotUnmounted)
{
    // This mount line exists before the manager is made.
    appendMount("/dev/sdb1", mnt(-1));
    plug(17, "1A2B-3C4D", "sdb1");

    DiskManager dm;
    QObject receiver;
    QList<QVector<UPanInfo>> lists;
    // Queued, so the list is filled on the test thread from emissions made on the loop's thread.
    QObject::connect(&dm, &DiskManager::diskInfoChange, &receiver,
                     [&lists](QVector<UPanInfo> infos) { lists << infos; }, Qt::QueuedConnection);
    dm.start();
    ASSERT_TRUE(qntest::waitFor([&] { return !lists.isEmpty(); }, 10000));
    dm.stop();
    // Neither construction nor the loop's first pass ran a command.
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
    EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 1);
    ASSERT_EQ(lists.at(0).size(), 1);
    EXPECT_EQ(lists.at(0).at(0).mountPath, mnt(-1));

    // Asked by name, the monitor still leaves what it did not mount.
    dm.clear_mount(mnt(-1));
    dm.clear_mount("/dev/sdb1");
    EXPECT_FALSE(dm.umountCommand("/dev/sdb1"));
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();

    // A second stick is mounted elsewhere. Both pulled: the first leaves the
    // list and its mount stays; what the monitor mounted it takes off.
    plug(33, "BBBB-0002", "sdc1");
    dm.scanOnce();
    EXPECT_EQ(lines(), QStringList{"mount /dev/sdc1 " + mnt(0)});
    // madeMount is true only for the pair the monitor mounted itself.
    EXPECT_TRUE(dm.madeMount("/dev/sdc1", mnt(0)));
    EXPECT_FALSE(dm.madeMount("/dev/sdb1", mnt(-1)));
    unplug(17, "1A2B-3C4D");
    unplug(33, "BBBB-0002");
    dm.scanOnce();
    // Only sdc1's mount is taken off; sdb1's line on mnt(-1) stays after its stick left the list.
    EXPECT_EQ(linesOf("umount"), QStringList{"umount " + mnt(0)});
    EXPECT_TRUE(dm.getDiskList().isEmpty());
    EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 1);
    // Unmounting drops the made-mount record.
    EXPECT_FALSE(dm.madeMount("/dev/sdc1", mnt(0)));
}

TEST_F(DiskMonitor, RecordAccessors)
{
    DiskManager dm;
    // An unknown uuid gives a record with every field empty.
    const UPanInfo none = dm.get_mountDisk("nobody");
    for (const QString& field : {none.uuid, none.byPath, none.label, none.device, none.fsType, none.bus,
                                 none.mountPath})
        EXPECT_TRUE(field.isEmpty());
    EXPECT_TRUE(dm.getMountPath().isEmpty());

    // Fields in order: uuid, byPath, label, device, fsType, bus, mountPath.
    dm.updateUPanInfo(UPanInfo{"A", "p", "labelA", "/dev/sdb1", "vfat", "usb", ""});
    dm.updateUPanInfo(UPanInfo{"B", "", "labelB", "/dev/sdc1", "", "usb", mnt(0)});
    // Updating uuid A keeps the entry's place and its byPath, label and fsType, and takes the new
    // device, bus and mount point.
    dm.updateUPanInfo(UPanInfo{"A", "other", "other", "/dev/sdd1", "ntfs", "usb2", mnt(-1)});
    const UPanInfo a = dm.get_mountDisk("A");
    EXPECT_EQ(a.byPath, QStringLiteral("p"));
    EXPECT_EQ(a.label, QStringLiteral("labelA"));
    EXPECT_EQ(a.fsType, QStringLiteral("vfat"));
    EXPECT_EQ(a.device, QStringLiteral("/dev/sdd1"));
    EXPECT_EQ(a.bus, QStringLiteral("usb2"));
    // A's point mnt(-1) comes before B's mnt(0) because A was added first.
    EXPECT_EQ(dm.getMountPath(), (QStringList{mnt(-1), mnt(0)}));
    EXPECT_EQ(dm.getMountPaths(), dm.getMountPath());
    // mnt(-1) and mnt(0) are in use, so the next free point is mnt(1).
    EXPECT_EQ(dm.get_efficientMountPath(), mnt(1));
    // By index: 0 is A, the first entry.
    dm.removeUPanInfo(0);
    EXPECT_EQ(uuidsOf(dm.getDiskList()), QStringList{"B"});
    dm.removeUPanInfo(7);
    // By uuid.
    dm.removeUPanInfo("B");
    EXPECT_TRUE(dm.getDiskList().isEmpty());
}

TEST_F(DiskMonitor, MountPointsOfAUuidComeFromTheMountTable)
{
    plug(17, "1A2B-3C4D", "sdb1");
    appendMount("/dev/sdb1", mnt(-1));
    // /dev/sdb10 must not match /dev/sdb1.
    appendMount("/dev/sdb10", mnt(0));
    appendMount("/dev/sdb1", "/media/usb\\040stick");
    // Only lines whose device equals the link's target count, in table order, and the escaped
    // blank comes back as a real blank.
    EXPECT_EQ(getMountPointsByUUID("1A2B-3C4D"), (QStringList{mnt(-1), "/media/usb stick"}));
    EXPECT_TRUE(getMountPointsByUUID("nobody").isEmpty());
    QString device = "kept";
    // For an unknown uuid the out parameter keeps its value.
    get_device("nobody", device, DiskByUuid);
    EXPECT_EQ(device, QStringLiteral("kept"));
    // A link out of "/dev" is no device.
    ASSERT_TRUE(QFile::link("../../../etc/passwd", linkPath("EVIL-0001")));
    device.clear();
    // The link leaves /dev in the fake root, so no device is set.
    get_device("EVIL-0001", device, DiskByUuid);
    EXPECT_TRUE(device.isEmpty());
}

TEST_F(DiskMonitor, ScanLoopRunsOnItsOwnThreadUntilStopped)
{
    DiskManager dm;
    QObject receiver;
    QList<QVector<UPanInfo>> lists;
    QObject::connect(&dm, &DiskManager::diskInfoChange, &receiver,
                     [&lists](QVector<UPanInfo> infos) { lists << infos; }, Qt::QueuedConnection);
    // start() runs the scan loop on its own thread.
    dm.start();
    EXPECT_TRUE(dm.isRunning());
    dm.start();  // a second start runs no second loop

    plug(17, "1A2B-3C4D", "sdb1");
    // The long wait leaves room for many pass intervals on a busy machine.
    ASSERT_TRUE(qntest::waitFor([&] { return (lists.size()) == (1); }, 10000));
    EXPECT_EQ(lists.at(0).at(0).mountPath, mnt(-1));
    unplug(17, "1A2B-3C4D");
    ASSERT_TRUE(qntest::waitFor([&] { return (lists.size()) == (2); }, 10000));
    EXPECT_TRUE(lists.at(1).isEmpty());
    // One mount over the whole run: the stick was not mounted again while present.
    EXPECT_EQ(linesOf("mount").size(), 1);

    dm.stop();
    EXPECT_FALSE(dm.isRunning());
    const int seen = lines().size();
    plug(33, "BBBB-0002", "sdc1");
    // Five pass intervals with a new stick and no command show the loop has ended.
    QTest::qWait(5 * DiskManager::kPassIntervalMs);
    EXPECT_EQ(lines().size(), seen);
    dm.stop();
}

TEST_F(DiskMonitor, DeskModeMountsNothing)
{
    // The real runner in desk mode; the node does not exist on any host, so
    // even a runner that forgot desk mode could not mount it.
    CommandRunner::install(nullptr);
    // Station mode off is desk mode, in which the real runner refuses host-changing commands such
    // as mount.
    PlatformMode::setStationMode(false);
    writeUdev(17, partitionData("DESK-0001", "vfat", "usb", QString()));
    // Resolved from /dev/disk/by-uuid, the link names a node that is not in the fake root.
    ASSERT_TRUE(QFile::link("../../quarnel-no-such-disk1", linkPath("DESK-0001")));
    const QByteArray table = mounts();

    DiskManager dm;
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    dm.scanOnce();
    // Nothing is mounted, so nothing is announced and the table is unchanged.
    EXPECT_EQ(spy.size(), 0);
    EXPECT_TRUE(dm.getMountPath().isEmpty());
    EXPECT_EQ(mounts(), table);
}

}  // namespace
