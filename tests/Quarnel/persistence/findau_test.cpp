/*
 * Tests how FindAU and FindU_ByManual pick a USB stick for a DiskManager, with the fixture
 * plugging simulated devices and recording each mount and umount command. FindAU hands back a path
 * the monitor already holds when it can. Otherwise it mounts a fresh stick at a free point and
 * registers it with the monitor, so later scans treat it like any held stick. FindU_ByManual tries
 * fixed device nodes in order. Most tests clear the recorded commands just before the call under
 * test, so the command list shows only what that call ran.
 */
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include "diskfixture.h"
#include "diskmanager.h"
#include "findau.h"
#include "testsupport.h"

namespace {

class FindAUTest : public disktest::DiskFixture
{
protected:
    // Passes only if no umount command was recorded; on failure it prints every recorded command.
    void expectNoUnmount() const
    {
        EXPECT_TRUE(linesOf("umount").isEmpty()) << lines().join('\n').toStdString();
    }
};

TEST_F(FindAUTest, UsesTheStickTheMonitorHoldsWhereItIs)
{
    DiskManager dm;
    // The copier's stick (ext4) on /mnt, an export stick on /mnt0.
    plug(17, "COPY-0001", "sdb1", "ext4");
    dm.scanOnce();
    plug(33, "FAT0-0002", "sdc1", "vfat");
    dm.scanOnce();
    ASSERT_EQ(dm.get_mountDisk("FAT0-0002").mountPath, mnt(0));
    resetCommands();

    // The held export stick on mnt(0) is returned as it is, so no command may run.
    EXPECT_EQ(FindAU(dm), mnt(0));
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
}

TEST_F(FindAUTest, MountsAFreshStickBesideTheCopiersAndHandsItToTheMonitor)
{
    DiskManager dm;
    plug(17, "COPY-0001", "sdb1", "vfat");
    dm.scanOnce();
    ASSERT_EQ(dm.get_mountDisk("COPY-0001").mountPath, mnt(-1));
    // The monitor has not seen the second stick yet.
    plug(33, "FAT0-0002", "sdc1", "exfat", "usb", "EXPORT");
    resetCommands();
    // The copier's stick comes first among held ones; take the held one.
    EXPECT_EQ(FindAU(dm), mnt(-1));
    EXPECT_TRUE(lines().isEmpty());

    // With the copier's stick being ext4, the fresh one is mounted beside it.
    plug(17, "COPY-0001", "sdb1", "ext4");
    EXPECT_EQ(FindAU(dm), mnt(0));
    EXPECT_EQ(lines(), QStringList{"mount /dev/sdc1 " + mnt(0)});
    expectNoUnmount();
    // The copier's stick stays mounted: its one mount from the first scan is still the only one.
    EXPECT_EQ(mountLines("/dev/sdb1", mnt(-1)), 1);
    const UPanInfo taken = dm.get_mountDisk("FAT0-0002");
    EXPECT_EQ(taken.mountPath, mnt(0));
    EXPECT_EQ(taken.label, QStringLiteral("EXPORT"));

    // The monitor neither mounts it again nor keeps quiet about it.
    QSignalSpy spy(&dm, &DiskManager::diskInfoChange);
    dm.scanOnce();
    EXPECT_EQ(lines().size(), 1);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QVector<UPanInfo>>().size(), 2);

    // Pulled, it goes like any stick the monitor holds.
    unplug(33, "FAT0-0002");
    dm.scanOnce();
    // A stick that FindAU registered is unmounted on removal through the monitor's normal path.
    EXPECT_EQ(linesOf("umount"), QStringList{"umount " + mnt(0)});
}

TEST_F(FindAUTest, ChoiceOfStick)
{
    struct Stick
    {
        int minor;
        const char* uuid;
        const char* node;
        const char* fsType;
        const char* bus;
    };
    struct Row
    {
        const char* name;
        QByteArray rootLine;
        QList<Stick> sticks;
        // An empty string means FindAU must choose nothing and return an empty path.
        const char* chosen;  // device mounted, "" none
    };
    // The rows show the rules. ext4 is never taken, nor are ata partitions or any partition of the
    // disk that holds "/". Between two sticks the lower node wins whatever the plug order, so sdc1
    // beats sdd1. A uuid with odd characters is skipped.
    const Row rows[] = {
        {"no stick", "/dev/sda2 / ext4 rw 0 0\n", {}, ""},
        {"an ext4 stick is never chosen", "/dev/sda2 / ext4 rw 0 0\n", {{17, "EXT4-0001", "sdb1", "ext4", "usb"}}, ""},
        {"ext4 and FAT sticks",
         "/dev/sda2 / ext4 rw 0 0\n",
         {{17, "EXT4-0001", "sdb1", "ext4", "usb"}, {33, "FAT0-0002", "sdc1", "vfat", "usb"}},
         "/dev/sdc1"},
        {"an internal FAT partition is no stick",
         "/dev/sda2 / ext4 rw 0 0\n",
         {{1, "BOOT-0001", "sda1", "vfat", "ata"}, {17, "DATA-0002", "sdb1", "vfat", "ata"}},
         ""},
        {"FAT partition of a system disk on USB",
         "/dev/sdb2 / ext4 rw 0 0\n",
         {{17, "BOOT-0001", "sdb1", "vfat", "usb"}, {18, "ROOT-0002", "sdb2", "ext4", "usb"}},
         ""},
        {"system disk and stick",
         "/dev/sda2 / ext4 rw 0 0\n",
         {{1, "BOOT-0001", "sda1", "vfat", "ata"}, {17, "FAT0-0002", "sdb1", "vfat", "usb"}},
         "/dev/sdb1"},
        {"two sticks: the first by device",
         "/dev/sda2 / ext4 rw 0 0\n",
         {{49, "FAT0-0003", "sdd1", "vfat", "usb"}, {33, "NTFS-0002", "sdc1", "ntfs", "usb"}},
         "/dev/sdc1"},
        {"exFAT", "/dev/sda2 / ext4 rw 0 0\n", {{17, "EXFA-0001", "sdb1", "exfat", "usb"}}, "/dev/sdb1"},
        {"a stick with an odd uuid is passed over",
         "/dev/sda2 / ext4 rw 0 0\n",
         {{17, "A;B", "sdb1", "vfat", "usb"}},
         ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clearDevices();
        setMounts(r.rootLine);
        for (const Stick& s : r.sticks)
            plug(s.minor, s.uuid, s.node, s.fsType, s.bus);
        // The monitor is built after plugging and never scans, so it holds nothing and FindAU must
        // mount any chosen stick itself.
        DiskManager dm;
        resetCommands();

        const QString chosen = QString::fromUtf8(r.chosen);
        const QString path = FindAU(dm);
        if (chosen.isEmpty()) {
            EXPECT_TRUE(path.isEmpty());
            EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();
            // When nothing is chosen the monitor must be left without any disk.
            EXPECT_TRUE(dm.getDiskList().isEmpty());
        } else {
            // With no stick held, the first free point is mnt(-1), and the chosen device is
            // mounted there exactly once.
            EXPECT_EQ(path, mnt(-1));
            EXPECT_EQ(lines(), QStringList{"mount " + chosen + ' ' + mnt(-1)});
            EXPECT_EQ(mountLines(chosen, mnt(-1)), 1);
        }
    }
}

TEST_F(FindAUTest, NoFreeMountPointOrAFailedMountGivesNothing)
{
    DiskManager dm;
    const QStringList nodes = {"sdb1", "sdc1", "sdd1", "sde1", "sdf1"};
    for (int i = 0; i < nodes.size(); ++i)
        plug(17 + 16 * i, QStringLiteral("EXT4-%1").arg(i), nodes[i], "ext4");
    dm.scanOnce();
    // The five ext4 sticks take every mount point, so the vfat stick has nowhere to go.
    ASSERT_EQ(dm.getMountPath().size(), 5);
    plug(97, "FAT0-0009", "sdg1", "vfat");
    resetCommands();
    // With no free point FindAU returns empty and runs no command.
    EXPECT_TRUE(FindAU(dm).isEmpty());
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();

    failMount("/dev/sdg1");
    const QString freed = dm.get_mountDisk("EXT4-0").mountPath;
    unplug(17, "EXT4-0");
    dm.scanOnce();
    ASSERT_EQ(dm.getMountPath().size(), 4);
    resetCommands();
    EXPECT_TRUE(FindAU(dm).isEmpty());
    // Freeing one point makes FindAU try the mount there. The mount fails, so the result is empty
    // and the stick is not registered, which the empty uuid at the next line shows.
    EXPECT_EQ(lines(), QStringList{"mount /dev/sdg1 " + freed});
    EXPECT_TRUE(dm.get_mountDisk("FAT0-0009").uuid.isEmpty());
}

TEST_F(FindAUTest, AStickAlreadyOnAStationPointIsTakenWithoutCommands)
{
    // Mounted by an earlier job before the monitor looked.
    plug(17, "FAT0-0001", "sdb1", "vfat");
    DiskManager dm;
    // The mount shows up only after the monitor was built, as if another job made it.
    appendMount("/dev/sdb1", mnt(2));
    resetCommands();
    // FindAU finds sdb1 already on mnt(2), returns that path without a command and records it in
    // the monitor.
    EXPECT_EQ(FindAU(dm), mnt(2));
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(dm.get_mountDisk("FAT0-0001").mountPath, mnt(2));
}

TEST_F(FindAUTest, FixedDevicesRows)
{
    struct Row
    {
        const char* name;
        QList<QPair<QString, QString>> sticks;  // node, bus
        QStringList failing;
        bool result;
        // These are the nodes FindU_ByManual must try on mnt(-1), in this order.
        QStringList commands;  // nodes mounted on /mnt, in order
    };
    // FindU_ByManual tries /dev/sdb1 and then /dev/sdc1, and stops at the first mount that
    // succeeds. An ata sdb1 is not tried, and other nodes such as sdd1 are ignored.
    const Row rows[] = {
        {"sdb1 mounts, sdc1 untried", {{"sdb1", "usb"}, {"sdc1", "usb"}}, {}, true, {"sdb1"}},
        {"only sdc1", {{"sdc1", "usb"}}, {}, true, {"sdc1"}},
        {"sdb1 fails, sdc1 mounts", {{"sdb1", "usb"}, {"sdc1", "usb"}}, {"/dev/sdb1"}, true, {"sdb1", "sdc1"}},
        {"both fail", {{"sdb1", "usb"}, {"sdc1", "usb"}}, {"/dev/sdb1", "/dev/sdc1"}, false, {"sdb1", "sdc1"}},
        {"sdb1 is an internal disk", {{"sdb1", "ata"}}, {}, false, {}},
        {"neither present", {{"sdd1", "usb"}}, {}, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clearDevices();
        setMounts("/dev/sda2 / ext4 rw 0 0\n");
        int minor = 17;
        for (const auto& s : r.sticks) {
            plug(minor, QStringLiteral("STICK-%1").arg(minor), s.first, "vfat", s.second);
            minor += 16;
        }
        DiskManager dm;
        resetCommands();
        for (const QString& f : r.failing)
            failMount(f);
        EXPECT_EQ(FindU_ByManual(dm), r.result);
        QStringList expected;
        for (const QString& node : r.commands)
            expected << "mount /dev/" + node + ' ' + mnt(-1);
        EXPECT_EQ(lines(), expected);
        // Mount failures are cleared so the next row starts with every mount allowed.
        for (const QString& f : r.failing)
            allowMount(f);
    }
}

}  // namespace
