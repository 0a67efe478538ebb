#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <atomic>
#include <memory>

#include "platformpaths.h"

class QThread;

// One USB stick. Two records stand for the same stick when their uuids are
// equal. In every list the monitor keeps or announces, byPath and fsType are
// empty.
struct UPanInfo
{
    QString uuid;
    QString byPath;
    QString label;
    QString device;     // as the host names it: "/dev/sdb1"
    QString fsType;
    QString bus;
    QString mountPath;  // PlatformPaths::mountPoint(...); empty while not mounted
};
Q_DECLARE_METATYPE(UPanInfo)

// The link folder get_device() searches.
enum DiskInfoType
{
    DiskByUuid = 0,  // "/dev/disk/by-uuid/"
    DiskByPath = 1,  // "/dev/disk/by-path/"
};

// One line of "/proc/mounts".
struct MountEntry
{
    QString device;
    QString mountPoint;
    QString fsType;
};

// Pure parsers of what the kernel and udev write; they take any bytes.
namespace diskinfo {

// A udev database file ("b8:17"): uuid, byPath, label, bus and fsType from its
// "S:disk/by-uuid/", "S:disk/by-path/", "S:disk/by-label/", "E:ID_BUS=" and
// "E:ID_FS_TYPE=" lines; the last line of a kind wins.
UPanInfo parseUdevData(const QByteArray& text);

// "/proc/mounts": device, mount point and type of every line that has at
// least two fields; "\040"-style escapes are decoded.
QList<MountEntry> parseMountTable(const QByteArray& text);

// The disk a partition lies on: "/dev/sda2" -> "/dev/sda", "/dev/nvme0n1p2"
// -> "/dev/nvme0n1", "/dev/mmcblk0p1" -> "/dev/mmcblk0". A whole disk names itself.
QString diskOfPartition(const QString& device);

// The device mounted on "/" (the last such line), or empty.
QString rootDevice(const QList<MountEntry>& table);

// A uuid becomes a folder name on the stick and a link name we look up:
// plain uuid characters only.
bool isSafeUuid(const QString& uuid);

}  // namespace diskinfo

// Finds USB sticks, mounts each one that carries a file system with a UUID on
// one of the five station mount points, unmounts what it mounted when the
// stick goes, and announces every change of its list with diskInfoChange.
// Everything goes through PlatformPaths (udev data, links, "/proc/mounts",
// mount points) and CommandRunner ("mount", "umount"), so desk mode mounts
// nothing. Only partitions udev puts on the USB bus are candidates; the disk
// that holds "/" and every other internal disk are never mounted or
// unmounted, and neither is any mount this instance did not make itself (a
// stick someone else mounted on a station point is listed but left alone).
// Depends on QtCore and platform only: the recovery launcher builds it too.
class DiskManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPassIntervalMs = 50;
    static constexpr int kMountTimeoutMs = 2000;
    // The mount table may show a new mount a moment after "mount" returned.
    static constexpr int kMountSettleMs = 300;
    static constexpr int kUmountTimeoutMs = 2000;
    // A stick that would not mount is tried again after this long, so a file
    // system the host cannot mount does not run "mount" on every pass.
    static constexpr int kMountRetryMs = 1000;
    static constexpr int kMountPointCount = 1 + PlatformPaths::kExtraMountPoints;

    explicit DiskManager(QObject* parent = nullptr);
    ~DiskManager() override;

    // The process-wide monitor, made on first use (GUI thread) and never freed.
    static DiskManager* _instance;
    static DiskManager* getInstance()
    {
        if (!_instance)
            _instance = new DiskManager;
        return _instance;
    }

    // Runs the scan loop on a thread of its own, so it never takes one of the
    // global pool's few threads; stop() ends it and waits (one pass at most).
    void start();
    void stop();
    bool isRunning() const;

    // Mount paths of the listed sticks, in list order.
    QStringList getMountPath() const;
    QStringList getMountPaths() const;
    // The first station mount point that neither a listed stick nor anything
    // in the mount table uses; empty when all five are taken.
    QString get_efficientMountPath() const;
    // A copy of the record with that uuid, or seven empty strings.
    UPanInfo get_mountDisk(const QString& uuid) const;
    // Updates device, bus and mountPath of the record with that uuid, or appends.
    void updateUPanInfo(const UPanInfo& info);
    void removeUPanInfo(int index);
    void removeUPanInfo(const QString& uuid);
    QVector<UPanInfo> getDiskList() const;

    // Unmounts every mount the table lists with this device or mount point,
    // once per line, as long as it is one this instance made.
    void clear_mount(const QString& deviceOrMountPoint);
    // Mounts `device` ("/dev/sdb1") on `path`; true when the mount table then
    // lists the device on that path, which makes it one of ours.
    bool mountCommand(const QString& device, const QString& path);
    // Unmounts `device` when this instance mounted it; true when "umount"
    // finished.
    bool umountCommand(const QString& device);
    // Whether this instance mounted `device` on `mountPoint` (rooted or host
    // form) and the mount table still lists it.
    bool madeMount(const QString& device, const QString& mountPoint) const;

    // One pass of the scan loop; the loop runs it every kPassIntervalMs.
    void scanOnce();

    // The disk that holds "/" ("/dev/sda"), found at construction; empty
    // when the mount table does not tell.
    QString systemDisk() const { return _systemDisk; }
    bool isOnSystemDisk(const QString& device) const;

    // The five station mount points, "/mnt" first, under the root.
    static QStringList stationMountPoints();
    // The disk of the device the mount table has on "/", links resolved.
    static QString systemDiskOf(const QList<MountEntry>& table);
    // The bus udev gives for `device` ("usb", "ata" ...), empty when no udev
    // file with a UUID link leads to it.
    static QString busOfDevice(const QString& device);
    // Whether the monitor may unmount this mount: never the system disk or a
    // device udev puts on another bus than USB; a device node that is gone
    // (a stick pulled while nobody watched) left a stale mount that may go.
    static bool mayUnmount(const MountEntry& entry, const QString& systemDisk);
    // Whether the table lists `device` mounted on `mountPoint` (rooted or host form).
    static bool isListed(const QList<MountEntry>& table, const QString& device,
                         const QString& mountPoint);
    // Whether "<root>/proc/mounts" shows `device` (when given) as the
    // uppermost mount on `mountPath`: what files written there reach. The
    // root file system never counts.
    static bool isMounted(const QString& mountPath, const QString& device);

    // USB partitions present now that have a UUID and a link to their
    // device, off the system disk, ordered by device; uuid, label, device,
    // fsType and bus filled. Reads udev afresh; changes nothing.
    QVector<UPanInfo> presentSticks() const;

    // Mounts a present stick on a free station mount point for a one-off job
    // (export, update) and takes it into the list, announced with the next
    // pass; a stick the monitor holds already is used where it is. Returns the
    // mount point or empty. Never unmounts anything.
    QString mountForJob(const UPanInfo& stick);

signals:
    void diskInfoChange(QVector<UPanInfo> infos);

private:
    struct Candidate
    {
        UPanInfo info;
        QString file;
        qint64 stamp = 0;
    };

    // The "b8:*" files of a udev data folder, newest first.
    static QFileInfoList udevFiles(const QDir& dir);
    static qint64 stampOf(const QFileInfo& file);
    static QList<MountEntry> readMountTable(bool* ok);
    // The station mount point that the table lists `device` on, if any.
    static QString stationPointOf(const QList<MountEntry>& table, const QString& device);
    QString freeMountPoint(const QList<MountEntry>& table) const;
    UPanInfo recordAt(int index) const;
    int recordCount() const;
    // Unmounts what the monitor mounted for this record; a stick that is
    // gone may still be held busy, so a lazy unmount follows when needed.
    void unmountStick(const UPanInfo& info);
    void loop();
    static QString mountKey(const QString& device, const QString& mountPoint);
    // Forgets the mounts of ours that the table no longer lists.
    void forgetGoneMounts(const QList<MountEntry>& table);

    QDir udevDir;
    // udev files not worth reading again while unchanged (no UUID, not on
    // USB, on the system disk): name -> modification stamp when judged.
    QHash<QString, qint64> ignoredList;
    QVector<UPanInfo> diskList;
    mutable QMutex mutex;             // diskList
    std::unique_ptr<QThread> _loopThread;
    std::atomic<bool> stopped{false};

    QString _systemDisk;
    // One pass or one job mount at a time, so two never pick the same point.
    QMutex _passMutex;
    std::atomic<bool> _announcePending{false};
    QSet<QString> _waitingForPoint;   // uuids already logged as lacking a point
    QElapsedTimer _clock;
    QHash<QString, qint64> _retryAt;  // uuid -> _clock time of its next mount try
    // The mounts this instance made (device and host mount point): the only
    // ones it ever unmounts.
    QSet<QString> _madeMounts;
    mutable QMutex _madeMutex;        // _madeMounts
};

// A stick chosen for a job: where it is mounted and the device that is
// there, so the job can tell when another device took its mount point.
struct StickChoice
{
    QString mountPath;
    QString device;  // as the host names it: "/dev/sdb1"
    QString uuid;
    bool isEmpty() const { return mountPath.isEmpty(); }
};

// How a job finds its stick.
enum class StickPick
{
    Listed,       // the first listed stick the mount table shows where the list says
    MountForJob,  // a FAT, NTFS or exFAT stick, mounted for the job when no one has it yet
};

// The one way every export and the update from a stick choose their stick.
// An empty choice when there is none.
StickChoice pickStick(DiskManager& monitor, StickPick how = StickPick::Listed);
// Every listed stick the mount table shows with its device on top of its
// mount point, in list order (the update offers them all).
QVector<StickChoice> listedSticks(const DiskManager& monitor);
// Whether the chosen device is still the one on top of its mount point.
bool isStillThere(const StickChoice& stick);

// Puts the link's target (as the host names it, under "/dev/") into `result`
// when the link folder of `type` holds an entry named `name`; otherwise
// `result` stays as it was.
void get_device(const QString& name, QString& result, DiskInfoType type);

// The mount points the mount table lists for the device whose by-uuid link is `uuid`.
QStringList getMountPointsByUUID(const QString& uuid);

// Unmounts the given station mount points; other paths are refused.
void unmountMountPoints(const QStringList& mountPoints);
