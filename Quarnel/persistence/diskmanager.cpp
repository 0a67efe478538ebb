/*
 * Finds USB sticks from the udev data files, follows their by-uuid links to device nodes, and
 * mounts each on a free station mount point. A loop thread runs scanOnce() every kPassIntervalMs.
 * Each pass reconciles the record list (diskList, guarded by mutex) with what udev and
 * "/proc/mounts" show, then emits diskInfoChange with a copy when anything changed. Mounts this
 * object made are kept as device/point keys in _madeMounts, and every unmount path checks that set
 * and mayUnmount(). _passMutex serialises a scan pass with mountForJob(), which lets a job mount a
 * stick outside the loop.
 */
#include "diskmanager.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMap>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <algorithm>

#include "commandrunner.h"

Q_LOGGING_CATEGORY(lcDisk, "quarnel.persistence.usb")

DiskManager* DiskManager::_instance = nullptr;

namespace {

const QString kUsbBus = QStringLiteral("usb");

// ASCII only, because QChar::isDigit would also accept digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLower(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

// Without the separator, lastIndexOf gives -1, so the whole text is returned.
QString afterLast(const QString& text, QChar separator)
{
    return text.mid(text.lastIndexOf(separator) + 1);
}

// "/proc/mounts" writes blanks, tabs, line feeds and backslashes as \ooo.
QString decodeMountField(const QByteArray& field)
{
    // Decodes an escape only when a backslash is followed by three octal digits, the first 0 to 3,
    // so the byte stays at most 0377. "a\040b" becomes "a b". A backslash followed by anything
    // else is copied as it is.
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const char a = field.at(i + 1), b = field.at(i + 2), c = field.at(i + 3);
            const bool octal = a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7';
            if (octal) {
                out.append(char(((a - '0') << 6) | ((b - '0') << 3) | (c - '0')));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QString::fromUtf8(out);
}

// The host form of a path ("/mnt"), whether it is given under the root or not.
QString hostForm(const QString& path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(PlatformPaths::hostPath(QDir::cleanPath(path)));
}

bool isDevicePath(const QString& path)
{
    // A clean path under "/dev/" with at least one more character. "/dev/../etc" and "/dev/sdb1/"
    // clean to something else and are rejected.
    return path.startsWith(QLatin1String("/dev/")) && path.size() > 5 && QDir::cleanPath(path) == path;
}

CommandResult runUmount(const QStringList& arguments)
{
    return CommandRunner::instance().run(QStringLiteral("umount"), arguments,
                                         DiskManager::kUmountTimeoutMs);
}

}  // namespace

// ---- parsers ---------------------------------------------------------------------------

namespace diskinfo {

// Each value is the text after the prefix, or after the last '/' for the link lines. A later line
// of the same kind overwrites an earlier one, and fields that are not found stay empty.
UPanInfo parseUdevData(const QByteArray& text)
{
    static const QString uuidLine = QStringLiteral("S:disk/by-uuid/");
    static const QString pathLine = QStringLiteral("S:disk/by-path/");
    static const QString labelLine = QStringLiteral("S:disk/by-label/");
    static const QString busLine = QStringLiteral("E:ID_BUS=");
    static const QString typeLine = QStringLiteral("E:ID_FS_TYPE=");

    UPanInfo info;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(uuidLine))
            info.uuid = afterLast(line, QLatin1Char('/'));
        else if (line.startsWith(pathLine))
            info.byPath = afterLast(line, QLatin1Char('/'));
        else if (line.startsWith(labelLine))
            info.label = afterLast(line, QLatin1Char('/'));
        else if (line.startsWith(busLine))
            info.bus = line.mid(busLine.size());
        else if (line.startsWith(typeLine))
            info.fsType = line.mid(typeLine.size());
    }
    return info;
}

QList<MountEntry> parseMountTable(const QByteArray& text)
{
    QList<MountEntry> table;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        // simplified() collapses runs of blanks and tabs. The blank last line gives fewer than two
        // fields and is skipped. Escapes are decoded after splitting, so "\040" in a mount point
        // never splits it.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        MountEntry entry;
        entry.device = decodeMountField(fields.at(0));
        entry.mountPoint = decodeMountField(fields.at(1));
        if (entry.device.isEmpty() || entry.mountPoint.isEmpty())
            continue;
        if (fields.size() > 2)
            entry.fsType = decodeMountField(fields.at(2));
        table.append(entry);
    }
    return table;
}

// "/dev/sdb1" gives "/dev/sdb" and "/dev/nvme0n1p2" gives "/dev/nvme0n1". "/dev/sda" (no trailing
// digits), an all-digit name, and "/dev/loop0" (no 'p' after a digit, no letter prefix) come back
// unchanged.
QString diskOfPartition(const QString& device)
{
    const int slash = device.lastIndexOf(QLatin1Char('/'));
    const QString folder = device.left(slash + 1);
    const QString name = device.mid(slash + 1);
    int digits = name.size();
    while (digits > 0 && isAsciiDigit(name.at(digits - 1)))
        --digits;
    if (digits == name.size() || digits == 0)
        return device;
    // nvme0n1p2, mmcblk0p1: the partition number follows a "p" after the disk's own digits.
    if (digits >= 2 && name.at(digits - 1) == QLatin1Char('p') && isAsciiDigit(name.at(digits - 2)))
        return folder + name.left(digits - 1);
    // sdb1, hda3, vdc2, xvda1: letters name the disk, digits the partition.
    static const char* const letterDisks[] = {"sd", "hd", "vd", "xvd"};
    for (const char* prefix : letterDisks) {
        const QLatin1String p(prefix);
        if (!name.startsWith(p) || digits <= p.size())
            continue;
        bool letters = true;
        for (int i = p.size(); i < digits && letters; ++i)
            letters = isAsciiLower(name.at(i));
        if (letters)
            return folder + name.left(digits);
    }
    return device;
}

// The last "/" line wins, because a later mount stacks on top. The result is empty when no line
// mounts "/".
QString rootDevice(const QList<MountEntry>& table)
{
    QString device;
    for (const MountEntry& entry : table)
        if (entry.mountPoint == QLatin1String("/"))
            device = entry.device;
    return device;
}

// Takes 1 to 64 ASCII letters, digits, '-' or '_', with no '-' or '_' first. Such a name never
// holds '/' or '.', so it names only one entry of the link folder.
bool isSafeUuid(const QString& uuid)
{
    if (uuid.isEmpty() || uuid.size() > 64)
        return false;
    for (int i = 0; i < uuid.size(); ++i) {
        const QChar c = uuid.at(i);
        const bool alnum = isAsciiDigit(c) || isAsciiLower(c)
                           || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (alnum)
            continue;
        if (i > 0 && (c == QLatin1Char('-') || c == QLatin1Char('_')))
            continue;
        return false;
    }
    return true;
}

}  // namespace diskinfo

// ---- links and mount table -------------------------------------------------------------

void get_device(const QString& name, QString& result, DiskInfoType type)
{
    // On every failure result is left as it was, so callers pass an empty string and test
    // isEmpty() afterwards.
    if (name.isEmpty())
        return;
    const QDir dir(PlatformPaths::path(type == DiskByPath ? QStringLiteral("/dev/disk/by-path/")
                                                          : QStringLiteral("/dev/disk/by-uuid/")));
    // Links to device nodes, and links whose target is not there, count as entries.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() != name)
            continue;
        if (!entry.isSymLink()) {
            qCDebug(lcDisk) << "The provided path is not a symbolic link.";
            return;
        }
        const QString target = PlatformPaths::hostPath(QDir::cleanPath(entry.symLinkTarget()));
        if (!isDevicePath(target)) {
            qCWarning(lcDisk) << "link" << name << "does not lead to a device:" << target;
            return;
        }
        result = target;
        return;
    }
}

// Lists every mount point of the node the uuid link leads to, in table order. The list is empty
// when the link is missing or the table cannot be read.
QStringList getMountPointsByUUID(const QString& uuid)
{
    QString device;
    get_device(uuid, device, DiskByUuid);
    QStringList points;
    if (device.isEmpty())
        return points;
    QFile file(PlatformPaths::path(QStringLiteral("/proc/mounts")));
    if (!file.open(QIODevice::ReadOnly))
        return points;
    for (const MountEntry& entry : diskinfo::parseMountTable(file.readAll()))
        if (entry.device == device)
            points << entry.mountPoint;
    return points;
}

void unmountMountPoints(const QStringList& mountPoints)
{
    // A point is taken off only if it is a station point and the uppermost device on it passes
    // mayUnmount(). An unreadable table leaves top null, so nothing is unmounted.
    const QStringList station = DiskManager::stationMountPoints();
    QFile file(PlatformPaths::path(QStringLiteral("/proc/mounts")));
    const QList<MountEntry> table = file.open(QIODevice::ReadOnly)
                                        ? diskinfo::parseMountTable(file.readAll())
                                        : QList<MountEntry>();
    const QString systemDisk = DiskManager::systemDiskOf(table);
    for (const QString& point : mountPoints) {
        const bool ours = std::any_of(station.cbegin(), station.cend(), [&](const QString& p) {
            return hostForm(p) == hostForm(point);
        });
        // The uppermost mount is the one "umount" takes off.
        const MountEntry* top = nullptr;
        for (const MountEntry& entry : table)
            if (hostForm(entry.mountPoint) == hostForm(point))
                top = &entry;
        if (!ours || !top || !DiskManager::mayUnmount(*top, systemDisk)) {
            qCDebug(lcDisk) << "Failed to unmount" << point << "not a stick on a station mount point";
            continue;
        }
        const CommandResult r = runUmount({point});
        if (!r.ok())
            qCDebug(lcDisk) << "Failed to unmount" << point << r.output;
        else
            qCDebug(lcDisk) << "Successfully unmounted" << point;
    }
}

// ---- DiskManager -----------------------------------------------------------------------

DiskManager::DiskManager(QObject* parent)
    : QObject(parent)
    , udevDir(PlatformPaths::path(QStringLiteral("/run/udev/data/")))
{
    // Both types are registered so diskInfoChange can be queued from the loop thread to receivers
    // in other threads.
    qRegisterMetaType<UPanInfo>("UPanInfo");
    qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");
    _clock.start();

    bool tableOk = false;
    // Read once. If the table cannot be read, _systemDisk stays empty and isOnSystemDisk() is
    // false for every device.
    _systemDisk = systemDiskOf(readMountTable(&tableOk));
    qCInfo(lcDisk) << "system disk" << _systemDisk;
    // What is mounted on the station points now was mounted by someone else
    // (an export, the operator, an earlier run): not ours to take off. A
    // stick found there is listed where it is.
}

DiskManager::~DiskManager()
{
    stop();
}

void DiskManager::start()
{
    if (isRunning())
        return;
    // A finished earlier thread is joined before reset() replaces it. stopped is cleared before
    // the new thread starts, so its loop does not end at once.
    if (_loopThread)
        _loopThread->wait();
    stopped = false;
    _loopThread.reset(QThread::create([this] { loop(); }));
    _loopThread->setObjectName(QStringLiteral("usb-scan"));
    _loopThread->start();
}

void DiskManager::stop()
{
    stopped = true;
    // The wait is skipped when stop() runs on the loop thread itself, since it would wait for its
    // own end. Otherwise it can take one sleep plus one scan.
    if (_loopThread && _loopThread.get() != QThread::currentThread())
        _loopThread->wait();
}

bool DiskManager::isRunning() const
{
    return _loopThread && _loopThread->isRunning();
}

void DiskManager::loop()
{
    while (!stopped) {
        // The loop sleeps before each scan and checks stopped again, so a stop during the sleep
        // skips the scan.
        QThread::msleep(kPassIntervalMs);
        if (stopped)
            break;
        scanOnce();
    }
    qCDebug(lcDisk) << "scan loop ends";
}

// Records whose mount is not known yet are left out.
QStringList DiskManager::getMountPath() const
{
    QMutexLocker lock(&mutex);
    QStringList paths;
    for (const UPanInfo& info : diskList)
        if (!info.mountPath.isEmpty())
            paths << info.mountPath;
    return paths;
}

QStringList DiskManager::getMountPaths() const
{
    return getMountPath();
}

QString DiskManager::get_efficientMountPath() const
{
    bool ok = false;
    return freeMountPoint(readMountTable(&ok));
}

// Searches from the end, so the last record with that uuid wins. An empty uuid in the result means
// none was found.
UPanInfo DiskManager::get_mountDisk(const QString& uuid) const
{
    QMutexLocker lock(&mutex);
    for (int i = diskList.size() - 1; i >= 0; --i)
        if (diskList.at(i).uuid == uuid)
            return diskList.at(i);
    return UPanInfo();
}

// Only device, bus and mountPath change on every record with this uuid. Label and the other fields
// keep their first values.
void DiskManager::updateUPanInfo(const UPanInfo& info)
{
    QMutexLocker lock(&mutex);
    bool matched = false;
    for (UPanInfo& known : diskList) {
        if (known.uuid != info.uuid)
            continue;
        known.device = info.device;
        known.bus = info.bus;
        known.mountPath = info.mountPath;
        matched = true;
    }
    if (!matched)
        diskList.append(info);
}

void DiskManager::removeUPanInfo(int index)
{
    QMutexLocker lock(&mutex);
    if (index >= 0 && index < diskList.size())
        diskList.remove(index);
}

// Removes every record with the uuid, walking backwards so the remaining indices stay valid.
void DiskManager::removeUPanInfo(const QString& uuid)
{
    QMutexLocker lock(&mutex);
    for (int i = diskList.size() - 1; i >= 0; --i)
        if (diskList.at(i).uuid == uuid)
            diskList.remove(i);
}

QVector<UPanInfo> DiskManager::getDiskList() const
{
    QMutexLocker lock(&mutex);
    return diskList;
}

UPanInfo DiskManager::recordAt(int index) const
{
    QMutexLocker lock(&mutex);
    return index >= 0 && index < diskList.size() ? diskList.at(index) : UPanInfo();
}

int DiskManager::recordCount() const
{
    QMutexLocker lock(&mutex);
    return diskList.size();
}

// Index -1 first, then 0 up to kExtraMountPoints-1, which is kExtraMountPoints+1 points.
// freeMountPoint() and stationPointOf() prefer them in this order.
QStringList DiskManager::stationMountPoints()
{
    QStringList points;
    for (int i = -1; i < PlatformPaths::kExtraMountPoints; ++i)
        points << PlatformPaths::mountPoint(i);
    return points;
}

QString DiskManager::systemDiskOf(const QList<MountEntry>& table)
{
    QString device = diskinfo::rootDevice(table);
    if (!isDevicePath(device))
        return QString();
    // Some systems name the root device by a link ("/dev/disk/by-uuid/...").
    const QFileInfo node(PlatformPaths::path(device));
    if (node.isSymLink()) {
        const QString target = PlatformPaths::hostPath(QDir::cleanPath(node.symLinkTarget()));
        if (isDevicePath(target))
            device = target;
    }
    return diskinfo::diskOfPartition(device);
}

// False whenever the system disk is unknown.
bool DiskManager::isOnSystemDisk(const QString& device) const
{
    return !_systemDisk.isEmpty() && diskinfo::diskOfPartition(device) == _systemDisk;
}

// QDir::Time puts the newest file first, which scanOnce() and presentSticks() rely on when two
// files give one uuid.
QFileInfoList DiskManager::udevFiles(const QDir& dir)
{
    // A QDir of our own: the pass and a job may list at the same time.
    return QDir(dir.path()).entryInfoList({QStringLiteral("b8:*")}, QDir::Files | QDir::System | QDir::Hidden,
                             QDir::Time);
}

qint64 DiskManager::stampOf(const QFileInfo& file)
{
    // Changes when either the modification time or the size changes. 1000 ms and 4 bytes give
    // 1000*1000003+4 = 1000003004. The unsigned arithmetic wraps instead of overflowing a signed
    // value.
    return qint64(quint64(file.lastModified().toMSecsSinceEpoch()) * 1000003u + quint64(file.size()));
}

// Reads every udev file and returns the bus of the one whose uuid link leads to the device. The
// result is empty when none does.
QString DiskManager::busOfDevice(const QString& device)
{
    const QDir dir(PlatformPaths::path(QStringLiteral("/run/udev/data/")));
    for (const QFileInfo& f : udevFiles(dir)) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const UPanInfo info = diskinfo::parseUdevData(file.readAll());
        if (!diskinfo::isSafeUuid(info.uuid))
            continue;
        QString linked;
        get_device(info.uuid, linked, DiskByUuid);
        if (linked == device)
            return info.bus;
    }
    return QString();
}

// A node on the system disk never passes. A node whose udev data says "usb" passes, and one with
// any other bus is refused. With no bus found, it passes only if its node no longer exists, as
// after a pull.
bool DiskManager::mayUnmount(const MountEntry& entry, const QString& systemDisk)
{
    if (!isDevicePath(entry.device))
        return false;
    if (!systemDisk.isEmpty() && diskinfo::diskOfPartition(entry.device) == systemDisk)
        return false;
    const QString bus = busOfDevice(entry.device);
    if (bus == kUsbBus)
        return true;
    if (!bus.isEmpty())
        return false;
    return !QFileInfo::exists(PlatformPaths::path(entry.device));
}

// An empty list with ok true is an empty table; ok false means the file could not be read.
QList<MountEntry> DiskManager::readMountTable(bool* ok)
{
    QFile file(PlatformPaths::path(QStringLiteral("/proc/mounts")));
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return QList<MountEntry>();
    return diskinfo::parseMountTable(file.readAll());
}

// The device must match exactly, while both mount points are compared in host form.
bool DiskManager::isListed(const QList<MountEntry>& table, const QString& device,
                           const QString& mountPoint)
{
    const QString point = hostForm(mountPoint);
    return std::any_of(table.cbegin(), table.cend(), [&](const MountEntry& entry) {
        return entry.device == device && hostForm(entry.mountPoint) == point;
    });
}

QString DiskManager::stationPointOf(const QList<MountEntry>& table, const QString& device)
{
    for (const QString& point : stationMountPoints())
        if (isListed(table, device, point))
            return point;
    return QString();
}

// A point counts as used when any record or any table line has it. The first unused station point
// is returned, or an empty string when all are used.
QString DiskManager::freeMountPoint(const QList<MountEntry>& table) const
{
    QStringList used;
    for (const QString& path : getMountPaths())
        used << hostForm(path);
    for (const MountEntry& entry : table)
        used << hostForm(entry.mountPoint);
    for (const QString& point : stationMountPoints())
        if (!used.contains(hostForm(point)))
            return point;
    return QString();
}

void DiskManager::clear_mount(const QString& deviceOrMountPoint)
{
    qCInfo(lcDisk) << "clear_mount" << deviceOrMountPoint;
    bool ok = false;
    const QList<MountEntry> table = readMountTable(&ok);
    if (!ok)
        return;
    int runs = 0;
    // For a device, every mount of it that this object made and may take off counts one run. All
    // the runs then pass the device to "umount".
    if (isDevicePath(deviceOrMountPoint)) {
        for (const MountEntry& entry : table) {
            if (entry.device != deviceOrMountPoint)
                continue;
            if (madeMount(entry.device, entry.mountPoint) && mayUnmount(entry, _systemDisk))
                ++runs;
            else
                qCInfo(lcDisk) << "left mounted:" << entry.device << "on" << entry.mountPoint;
        }
    } else {
        // Mounts stack: "umount" takes off the uppermost, so count down from
        // the top and stop at one that must stay.
        const QString point = hostForm(deviceOrMountPoint);
        for (int i = table.size() - 1; i >= 0; --i) {
            if (hostForm(table.at(i).mountPoint) != point)
                continue;
            if (!madeMount(table.at(i).device, point) || !mayUnmount(table.at(i), _systemDisk)) {
                qCInfo(lcDisk) << "left mounted:" << table.at(i).device << "on" << point;
                break;
            }
            ++runs;
        }
    }
    // Each "umount" takes off one layer, so the command runs once per counted mount. Only whether
    // it finished is logged.
    for (int i = 0; i < runs; ++i) {
        const CommandResult r = runUmount({deviceOrMountPoint});
        qCDebug(lcDisk) << "clear_mount:" << "umount" << deviceOrMountPoint << i
                        << (r.finished ? "true" : "false");
    }
    if (runs > 0) {
        const QList<MountEntry> after = readMountTable(&ok);
        // Keys of mounts that are gone are dropped, so a later mount of the same pair is tracked
        // afresh.
        if (ok)
            forgetGoneMounts(after);
    }
    qCInfo(lcDisk) << "end" << "clear_mount";
}

bool DiskManager::mountCommand(const QString& device, const QString& path)
{
    // Only device nodes: nothing that "mount" could read as an option.
    if (!isDevicePath(device) || path.isEmpty()) {
        qCWarning(lcDisk) << "not mounting" << device << "on" << path;
        return false;
    }
    const CommandResult r = CommandRunner::instance().run(QStringLiteral("mount"), {device, path},
                                                          kMountTimeoutMs);
    qCInfo(lcDisk) << "mount" << device << path << (r.finished ? "true" : "false");
    if (!r.finished)
        return false;
    // The mount table decides; a mount that reported failure is looked up once.
    QElapsedTimer waited;
    waited.start();
    bool listed = false;
    for (;;) {
        bool ok = false;
        const QList<MountEntry> table = readMountTable(&ok);
        if (!ok)
            break;
        listed = isListed(table, device, path);
        if (listed || r.exitCode != 0 || waited.elapsed() >= kMountSettleMs)
            break;
        QThread::msleep(50);
    }
    qCInfo(lcDisk) << "/proc/mounts" << (listed ? "true" : "false");
    if (listed) {
        QMutexLocker lock(&_madeMutex);
        _madeMounts.insert(mountKey(device, path));
    }
    return listed;
}

QString DiskManager::mountKey(const QString& device, const QString& mountPoint)
{
    // The point is kept in host form, so the rooted and host forms of one mount give one key.
    return device + QLatin1Char('\n') + hostForm(mountPoint);
}

bool DiskManager::madeMount(const QString& device, const QString& mountPoint) const
{
    QMutexLocker lock(&_madeMutex);
    return _madeMounts.contains(mountKey(device, mountPoint));
}

void DiskManager::forgetGoneMounts(const QList<MountEntry>& table)
{
    QSet<QString> listed;
    for (const MountEntry& entry : table)
        listed.insert(mountKey(entry.device, entry.mountPoint));
    QMutexLocker lock(&_madeMutex);
    // Keeps only made mounts whose device and point are still in the table.
    _madeMounts.intersect(listed);
}

bool DiskManager::umountCommand(const QString& device)
{
    bool ok = false;
    const QList<MountEntry> table = readMountTable(&ok);
    const bool ours = std::any_of(table.cbegin(), table.cend(), [&](const MountEntry& entry) {
        return entry.device == device && madeMount(entry.device, entry.mountPoint);
    });
    // Refused unless some current mount of the device is ours. An empty mount point is passed
    // because mayUnmount() looks only at the device. The result tells whether "umount" finished,
    // not its exit code.
    if (!ours || !mayUnmount(MountEntry{device, QString(), QString()}, _systemDisk)) {
        qCDebug(lcDisk) << "umount refused for" << device;
        return false;
    }
    const CommandResult r = runUmount({device});
    qCDebug(lcDisk) << "umount" << device << (r.finished ? "true" : "false");
    return r.finished;
}

void DiskManager::unmountStick(const UPanInfo& info)
{
    if (info.mountPath.isEmpty() || !isDevicePath(info.device) || isOnSystemDisk(info.device))
        return;
    if (!madeMount(info.device, info.mountPath)) {
        qCInfo(lcDisk) << "left mounted:" << info.device << "on" << info.mountPath << "(not ours)";
        return;
    }
    bool ok = false;
    QList<MountEntry> table = readMountTable(&ok);
    if (!ok)
        return;
    // One run per stacked line of this device on this point, so each run takes off one layer.
    const int runs = int(std::count_if(table.cbegin(), table.cend(), [&](const MountEntry& entry) {
        return entry.device == info.device && hostForm(entry.mountPoint) == hostForm(info.mountPath);
    }));
    for (int i = 0; i < runs; ++i) {
        const CommandResult r = runUmount({info.mountPath});
        qCInfo(lcDisk) << "umount" << info.mountPath << "of" << info.device << i
                       << (r.finished ? "true" : "false");
    }
    if (runs == 0)
        return;
    table = readMountTable(&ok);
    // A mount still listed after the runs is detached with "-l". The point is then free for the
    // next stick, and the set of made mounts follows the table read afterwards.
    if (ok && isListed(table, info.device, info.mountPath)) {
        // Still busy (a copy in progress): detach it so the point is free again.
        const CommandResult r = runUmount({QStringLiteral("-l"), info.mountPath});
        qCWarning(lcDisk) << "lazy umount" << info.mountPath << (r.ok() ? "true" : "false");
        table = readMountTable(&ok);
    }
    if (ok)
        forgetGoneMounts(table);
}

void DiskManager::scanOnce()
{
    QMutexLocker pass(&_passMutex);
    // Starts as true when mountForJob() added a record since the last pass, so that record is
    // announced by this pass.
    bool changed = _announcePending.exchange(false);

    // Present sticks, by uuid; of two files with one uuid the newer wins.
    QMap<QString, Candidate> found;
    QSet<QString> listed;
    for (const QFileInfo& f : udevFiles(udevDir)) {
        const QString name = f.fileName();
        const qint64 stamp = stampOf(f);
        listed.insert(name);
        const auto ignored = ignoredList.constFind(name);
        // A file rejected earlier is skipped until its stamp changes. Entries for files that have
        // gone are pruned below.
        if (ignored != ignoredList.constEnd() && ignored.value() == stamp)
            continue;
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const UPanInfo info = diskinfo::parseUdevData(file.readAll());
        if (info.uuid.isEmpty()) {
            ignoredList.insert(name, stamp);
            continue;
        }
        if (!diskinfo::isSafeUuid(info.uuid)) {
            qCWarning(lcDisk) << "passing over" << name << "with the uuid" << info.uuid;
            ignoredList.insert(name, stamp);
            continue;
        }
        if (info.bus != kUsbBus) {
            ignoredList.insert(name, stamp);
            continue;
        }
        // Files come newest first, so the first file seen for a uuid is kept.
        if (!found.contains(info.uuid))
            found.insert(info.uuid, Candidate{info, name, stamp});
    }
    for (auto it = ignoredList.begin(); it != ignoredList.end();)
        it = listed.contains(it.key()) ? std::next(it) : ignoredList.erase(it);
    const QSet<QString> present = QSet<QString>(found.keyBegin(), found.keyEnd());

    // Known sticks: gone, moved to another device node, or lost their mount.
    bool tableOk = false;
    QList<MountEntry> table = readMountTable(&tableOk);
    if (tableOk)
        forgetGoneMounts(table);
    // Walks backwards because records are removed by index. Each known uuid is erased from found,
    // so what remains there afterwards is new.
    for (int i = recordCount() - 1; i >= 0; --i) {
        UPanInfo known = recordAt(i);
        const auto it = found.find(known.uuid);
        QString device;
        if (it != found.end()) {
            found.erase(it);
            get_device(known.uuid, device, DiskByUuid);
        }
        if (device.isEmpty()) {
            qCInfo(lcDisk) << "stick gone:" << known.uuid << known.device << known.mountPath;
            unmountStick(known);
            removeUPanInfo(i);
            changed = true;
        } else if (device != known.device) {
            qCInfo(lcDisk) << "stick" << known.uuid << "moved from" << known.device << "to" << device;
            unmountStick(known);
            known.device = device;
            known.mountPath.clear();
            updateUPanInfo(known);
            changed = true;
        } else if (tableOk && !isListed(table, known.device, known.mountPath)) {
            qCWarning(lcDisk) << known.device << "is no longer mounted on" << known.mountPath;
            known.mountPath.clear();
            updateUPanInfo(known);
            changed = true;
        }
    }

    // New sticks, in uuid order; one whose link is not there yet waits a pass.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!get_mountDisk(it.key()).uuid.isEmpty())
            continue;
        QString device;
        get_device(it.key(), device, DiskByUuid);
        if (device.isEmpty())
            continue;
        if (isOnSystemDisk(device)) {
            // The stick's udev file is ignored until its stamp changes, so the system disk is not
            // looked at again every pass.
            ignoredList.insert(it->file, it->stamp);
            continue;
        }
        updateUPanInfo(UPanInfo{it.key(), QString(), it->info.label, device, QString(),
                                it->info.bus, QString()});
    }

    // Mounting, from the last record to the first.
    table = readMountTable(&tableOk);
    for (int i = recordCount() - 1; i >= 0; --i) {
        UPanInfo info = recordAt(i);
        if (!info.mountPath.isEmpty())
            continue;
        // Mounted on a station point already (by a job, or before we looked).
        QString path = stationPointOf(table, info.device);
        if (path.isEmpty()) {
            // A stick still inside its retry delay, or one with no free point, is dropped from the
            // list. The next pass adds it again from found, which keeps it out of diskInfoChange
            // until it is mounted.
            if (_retryAt.value(info.uuid, 0) > _clock.elapsed()) {
                removeUPanInfo(info.uuid);
                continue;
            }
            path = freeMountPoint(table);
            if (path.isEmpty()) {
                if (!_waitingForPoint.contains(info.uuid))
                    qCWarning(lcDisk) << "all mount points in use;" << info.device << "waits";
                _waitingForPoint.insert(info.uuid);
                removeUPanInfo(info.uuid);
                continue;
            }
            QDir().mkpath(path);
            if (!mountCommand(info.device, path)) {
                qCWarning(lcDisk) << "could not mount" << info.device << "on" << path;
                _retryAt.insert(info.uuid, _clock.elapsed() + kMountRetryMs);
                removeUPanInfo(info.uuid);
                continue;
            }
            // The table is read again after a mount, so the next record sees this point as taken.
            table = readMountTable(&tableOk);
        }
        _waitingForPoint.remove(info.uuid);
        _retryAt.remove(info.uuid);
        info.mountPath = path;
        updateUPanInfo(info);
        changed = true;
    }
    // Waiting and retry entries are kept only for sticks that udev still lists.
    _waitingForPoint.intersect(present);
    for (auto it = _retryAt.begin(); it != _retryAt.end();)
        it = present.contains(it.key()) ? std::next(it) : _retryAt.erase(it);

    if (changed)
        emit diskInfoChange(getDiskList());
}

// Lists the present USB sticks straight from udev, without touching the record list or
// ignoredList. The list has one entry per uuid (the newest file), leaves out the system disk, and
// is sorted by device node.
QVector<UPanInfo> DiskManager::presentSticks() const
{
    QVector<UPanInfo> sticks;
    QSet<QString> seen;
    for (const QFileInfo& f : udevFiles(udevDir)) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const UPanInfo info = diskinfo::parseUdevData(file.readAll());
        if (!diskinfo::isSafeUuid(info.uuid) || info.bus != kUsbBus || seen.contains(info.uuid))
            continue;
        QString device;
        get_device(info.uuid, device, DiskByUuid);
        if (device.isEmpty() || isOnSystemDisk(device))
            continue;
        seen.insert(info.uuid);
        sticks.append(UPanInfo{info.uuid, QString(), info.label, device, info.fsType, info.bus, QString()});
    }
    std::sort(sticks.begin(), sticks.end(),
              [](const UPanInfo& a, const UPanInfo& b) { return a.device < b.device; });
    return sticks;
}

bool DiskManager::isMounted(const QString& mountPath, const QString& device)
{
    if (mountPath.isEmpty())
        return false;
    const QString point = hostForm(mountPath);
    // "/" never counts. The last line for the point is the mount files reach, and when a device is
    // given it must be that line's device.
    if (point == QLatin1String("/"))
        return false;
    bool ok = false;
    const QList<MountEntry> table = readMountTable(&ok);
    if (!ok)
        return false;
    const QString wanted = device.isEmpty() ? QString() : hostForm(device);
    // Mounts stack: the last line of a mount point is the one files reach.
    bool found = false;
    QString top;
    for (const MountEntry& entry : table) {
        if (hostForm(entry.mountPoint) == point) {
            found = true;
            top = hostForm(entry.device);
        }
    }
    return found && (wanted.isEmpty() || top == wanted);
}

QString DiskManager::mountForJob(const UPanInfo& stick)
{
    QMutexLocker pass(&_passMutex);
    // Takes the pass lock, so a job's mount and a scan pass never choose a point at the same time.
    // The stick is checked again against udev before anything is mounted.
    if (!diskinfo::isSafeUuid(stick.uuid) || !isDevicePath(stick.device) || isOnSystemDisk(stick.device)
        || busOfDevice(stick.device) != kUsbBus)
        return QString();
    bool ok = false;
    const QList<MountEntry> table = readMountTable(&ok);
    if (!ok)
        return QString();

    const UPanInfo known = get_mountDisk(stick.uuid);
    if (!known.uuid.isEmpty()) {
        // A recorded stick is handed out only on the same node and still mounted where recorded.
        // Otherwise the job gets an empty path.
        if (known.device == stick.device && isListed(table, known.device, known.mountPath))
            return known.mountPath;
        // It came back on another node or lost its mount: the next pass mounts it again.
        qCInfo(lcDisk) << "stick" << stick.uuid << "is being mounted again by the monitor";
        return QString();
    }

    QString path = stationPointOf(table, stick.device);
    if (path.isEmpty()) {
        path = freeMountPoint(table);
        if (path.isEmpty()) {
            qCWarning(lcDisk) << "all mount points in use; not mounting" << stick.device;
            return QString();
        }
        QDir().mkpath(path);
        if (!mountCommand(stick.device, path))
            return QString();
    }
    // The record gets the mount path at once, and _announcePending makes the next pass emit
    // diskInfoChange for it.
    updateUPanInfo(UPanInfo{stick.uuid, QString(), stick.label, stick.device, QString(), stick.bus, path});
    _announcePending = true;
    return path;
}
