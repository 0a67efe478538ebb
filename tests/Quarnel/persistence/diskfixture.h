/*
 * Fakes the host side of USB stick handling inside the test's program directory. plug and unplug
 * write udev data files under the fake root's /run/udev/data and relative links under
 * /dev/disk/by-uuid, while root/proc/mounts holds the mount table. SetUp routes every command the
 * code under test runs to answer(), which edits that table for "mount" and "umount" as the
 * failing, vanishing and busy sets script it. A monitor may run those commands on its own thread,
 * so the sets and the table each sit behind a mutex. Helpers read back the table and the recorded
 * command lines for the assertions.
 */
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <ostream>

#include "platformpaths.h"
#include "testsupport.h"

// Readable failures for the strings these tests compare.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace disktest {

// A fake root with udev data files, by-uuid links and a mount table, and a
// command runner whose "mount" appends to that table and whose "umount"
// takes the uppermost matching line off again, as the kernel would.
class DiskFixture : public qntest::ProgramDirTest
{
protected:
    // Each test thus starts with an empty command log and the handler bound to this fixture before
    // any manager is built.
    void SetUp() override { resetCommands(); }

    // Forgets the commands run so far; the scripted answers stay.
    void resetCommands()
    {
        qntest::commands().reset();
        // Installed after the reset so the handler answers from this instance's sets and table.
        qntest::commands().setHandler(
            [this](const qntest::RecordedCommand& c) { return answer(c); });
    }

    // The tests use -1 for the first point handed out, then 0, 1 and so on.
    static QString mnt(int index) { return PlatformPaths::mountPoint(index); }

    // A partition: its udev file "b8:<minor>" and the link by-uuid/<uuid> -> ../../<node>.
    void plug(int minor, const QString& uuid, const QString& node, const QString& fsType = "vfat",
              const QString& bus = "usb", const QString& label = QString())
    {
        // The udev file is written before the link; a file without its link is not yet a stick to
        // the monitor.
        writeUdev(minor, partitionData(uuid, fsType, bus, label));
        link(uuid, node);
    }

    // The whole disk of a stick: no file system, so no uuid line.
    void plugDisk(int minor) { writeUdev(minor, "S:disk/by-id/usb-Generic_Flash_Disk\nE:ID_BUS=usb\nE:DEVTYPE=disk\n"); }

    // Removes every udev file and link.
    void clearDevices()
    {
        const QDir data(programDir.rootPath(QStringLiteral("/run/udev/data")));
        // Entries are removed by name only; the directories themselves stay.
        for (const QString& f : data.entryList(QDir::Files | QDir::System | QDir::Hidden))
            QFile::remove(data.filePath(f));
        const QDir links(programDir.rootPath(QStringLiteral("/dev/disk/by-uuid")));
        // The links point at nodes that do not exist in the fake root, so they dangle, and QDir
        // lists dangling links only when System is in the filter.
        for (const QString& l : links.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
            QFile::remove(links.filePath(l));
    }

    void unplug(int minor, const QString& uuid)
    {
        // The mount table is left as it is: taking the stick off is the monitor's job.
        QFile::remove(udevFile(minor));
        unlink(uuid);
    }

    static QByteArray partitionData(const QString& uuid, const QString& fsType, const QString& bus,
                                    const QString& label)
    {
        // The uuid reaches the parser through the by-uuid link line; an ID_FS_UUID line alone
        // yields no uuid, as the parser rows show.
        QByteArray d = "S:disk/by-id/usb-Generic_Flash_Disk-0:0-part1\n";
        d += "S:disk/by-uuid/" + uuid.toUtf8() + "\n";
        d += "S:disk/by-path/pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0-part1\n";
        if (!label.isEmpty())
            d += "S:disk/by-label/" + label.toUtf8() + "\n";
        d += "E:ID_BUS=" + bus.toUtf8() + "\nE:ID_FS_TYPE=" + fsType.toUtf8() + "\n";
        d += "E:ID_FS_UUID=" + uuid.toUtf8() + "\nE:DEVTYPE=partition\n";
        return d;
    }

    QString udevFile(int minor) const
    {
        // Named in udev's b<major>:<minor> form; the tests use minor 16 for a whole disk and 17,
        // 33, 49 and so on for partitions.
        return programDir.rootPath(QStringLiteral("/run/udev/data/b8:%1").arg(minor));
    }

    // Each write gets a later modification time than the one before, so
    // "newest first" is well defined within a test.
    void writeUdev(int minor, const QByteArray& content)
    {
        QFile f(udevFile(minor));
        // ASSERT_* in a void helper returns from the helper only; the calling test goes on with
        // the failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(content), content.size());
        // The stamp starts an hour back and moves 2 s per write, so two writes get about now-3598
        // s and now-3596 s, and the later write is the newer file.
        _stamp = _stamp.addSecs(2);
        ASSERT_TRUE(f.setFileTime(_stamp, QFileDevice::FileModificationTime));
    }

    void link(const QString& uuid, const QString& node)
    {
        // QFile::link fails when the link name already exists, so pointing a uuid at another node
        // needs the old link gone first.
        unlink(uuid);
        // Resolved from /dev/disk/by-uuid, "../../sdb1" names /dev/sdb1 in the fake root.
        ASSERT_TRUE(QFile::link(QStringLiteral("../../") + node, linkPath(uuid)));
    }
    void unlink(const QString& uuid) { QFile::remove(linkPath(uuid)); }
    QString linkPath(const QString& uuid) const
    {
        return programDir.rootPath(QStringLiteral("/dev/disk/by-uuid/")) + uuid;
    }

    QByteArray mounts() const { return programDir.readFile(QStringLiteral("root/proc/mounts")); }
    void setMounts(const QByteArray& table)
    {
        QMutexLocker lock(&_tableMutex);
        // Takes _tableMutex alone; answer() takes _mutex first and _tableMutex second, so the two
        // locks are never taken in reverse order.
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/mounts"), table));
    }
    void appendMount(const QString& device, const QString& point, const QString& type = "vfat")
    {
        // Fields in /proc/mounts order: device, point, type, options, dump and pass, one blank
        // apart.
        setMounts(mounts() + (QStringList{device, point, type, "rw", "0", "0"}.join(' ') + "\n").toUtf8());
    }
    int mountLines(const QString& device, const QString& point) const
    {
        // The trailing blank keeps "/dev/sdb1" from matching a line for "/dev/sdb10".
        const QByteArray wanted = (device + ' ' + point + ' ').toUtf8();
        int n = 0;
        for (const QByteArray& line : mounts().split('\n'))
            if (line.startsWith(wanted))
                ++n;
        return n;
    }

    QStringList lines() const { return qntest::commands().lines(); }
    QStringList linesOf(const QString& program) const
    {
        // Keeps the recording order, filtered by program name.
        QStringList out;
        for (const qntest::RecordedCommand& c : qntest::commands().calls())
            if (c.program == program)
                out << c.line();
        return out;
    }

    void failMount(const QString& device) { QMutexLocker l(&_mutex); _failing.insert(device); }
    void allowMount(const QString& device)
    {
        QMutexLocker l(&_mutex);
        _failing.remove(device);
        _vanishing.remove(device);
    }
    // "mount" says it worked, yet the table never shows it.
    void vanishMount(const QString& device) { QMutexLocker l(&_mutex); _vanishing.insert(device); }
    void holdBusy(const QString& point) { QMutexLocker l(&_mutex); _busy.insert(point); }

private:
    CommandResult answer(const qntest::RecordedCommand& c)
    {
        // Every reply counts as started and finished; exit code 32 is the failure each early
        // return hands back, and only the branches that succeed set 0.
        CommandResult r;
        r.started = true;
        r.finished = true;
        r.exitCode = 32;
        QMutexLocker lock(&_mutex);
        // Only the two-argument form "mount <device> <point>" is simulated; any other mount call
        // fails with 32.
        if (c.program == QLatin1String("mount") && c.arguments.size() == 2) {
            const QString device = c.arguments.at(0);
            // A failing device gets exit 32 and the table is not touched.
            if (_failing.contains(device))
                return r;
            r.exitCode = 0;
            // A vanishing device reports 0, yet no line is added.
            if (!_vanishing.contains(device)) {
                // QMutex is not recursive, so the table is written here directly instead of
                // through setMounts, which would lock _tableMutex a second time.
                QMutexLocker table(&_tableMutex);
                const QByteArray line = (device + ' ' + c.arguments.at(1) + " vfat rw 0 0\n").toUtf8();
                programDir.writeFile(QStringLiteral("root/proc/mounts"), mounts() + line);
            }
            return r;
        }
        if (c.program == QLatin1String("umount") && !c.arguments.isEmpty()) {
            // The target is the last argument, so "umount -l <point>" and "umount <point>" both
            // resolve to the point.
            const QString target = c.arguments.last();
            const bool lazy = c.arguments.contains(QStringLiteral("-l"));
            // A busy point refuses a plain umount; only the lazy form takes its line off.
            if (_busy.contains(target) && !lazy)
                return r;
            QMutexLocker table(&_tableMutex);
            QList<QByteArray> rows = mounts().split('\n');
            // Searching from the bottom takes the most recent matching mount first, so two lines
            // for /dev/sdb1 on one point need two umount calls.
            for (int i = rows.size() - 1; i >= 0; --i) {
                const QList<QByteArray> f = rows.at(i).split(' ');
                // The target may match either the device field or the mount point field.
                if (f.size() >= 2 && (f.at(0) == target.toUtf8() || f.at(1) == target.toUtf8())) {
                    rows.removeAt(i);
                    // Splitting "a\nb\n" gives a, b and an empty last item; after b is removed,
                    // joining a and the empty item writes "a\n", keeping the final line break.
                    programDir.writeFile(QStringLiteral("root/proc/mounts"), rows.join('\n'));
                    r.exitCode = 0;
                    break;
                }
            }
            // No matching line leaves exit code 32.
            return r;
        }
        // Any other program is reported as never started, with exit code -1.
        r.started = false;
        r.finished = false;
        r.exitCode = -1;
        return r;
    }

    // Guards the three scripted sets.
    QMutex _mutex;
    // Guards reads and writes of the mount table file made by answer() and setMounts.
    QMutex _tableMutex;
    QSet<QString> _failing;
    QSet<QString> _vanishing;
    QSet<QString> _busy;
    // Last modification time handed out by writeUdev.
    QDateTime _stamp = QDateTime::currentDateTime().addSecs(-3600);
};

}  // namespace disktest
