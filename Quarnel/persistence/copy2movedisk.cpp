/*
 * Copies result images onto a USB stick in the background. The image saver calls add_map_actqueue
 * with a result folder and a name. It maps them to a path below the stick's monitor folder and a
 * day folder, creates the folders, prunes old days and queues the image in imageMap, bounded by
 * count and by bytes. A worker thread made by start() wakes every kPassMs, and copyNext() writes
 * the first queued image as a JPEG after checking that the stick is still mounted and that the
 * path stays inside it. diskInfoChange chooses the stick from the listed disks; _stateMutex guards
 * the stick's fields and mutex guards imageMap, and current() snapshots the former.
 */
#include "copy2movedisk.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtGui/QImageWriter>

#include <algorithm>

#include "filereplace.h"
#include "platformpaths.h"
#include "stationclock.h"

Q_LOGGING_CATEGORY(lcUsbCopy, "quarnel.persistence.usbcopy")

namespace {
constexpr int kAlarmImageSkip = 11;  // "alarmimage" and the separator after it

QMutex gInstanceMutex;

bool isUsable(const UPanInfo& info)
{
    // The uuid names a folder on the stick.
    return diskinfo::isSafeUuid(info.uuid) && !info.mountPath.isEmpty();
}

// The host form of a path ("/mnt"), whether it was given under the root or not.
QString hostForm(const QString& path)
{
    // Cleaned before and after the host mapping, so "/mnt/usb/" and "/mnt/usb" compare equal in
    // usesMountPath.
    return QDir::cleanPath(PlatformPaths::hostPath(QDir::cleanPath(path)));
}

// The camera (from 0) of a result folder's path below "alarmimage"
// ("camera<n>/detect<d>/OK"), -1 when it names none.
int cameraOf(const QStringList& parts)
{
    static const QLatin1String prefix("camera");
    if (parts.isEmpty() || !parts.first().startsWith(prefix))
        return -1;
    bool ok = false;
    const int number = parts.first().mid(prefix.size()).toInt(&ok);
    // Folders are numbered from 1: "camera3" gives 2, while "camera0", "camera" and "cameraX" each
    // give -1.
    return ok && number > 0 ? number - 1 : -1;
}

// Under a temporary name until it is whole and flushed: a stick pulled
// meanwhile keeps no half picture under the real name.
bool writeJpeg(const QImage& image, const QString& path, QString* error)
{
    return writeFileWhole(
        path, [&image](QIODevice& out) { return QImageWriter(&out, "jpg").write(image); }, error);
}
}  // namespace

Copy2MoveDisk* Copy2MoveDisk::_instance = nullptr;

Copy2MoveDisk::Copy2MoveDisk(QObject* parent)
    : QObject(parent)
    , _drops(QStringLiteral("USB copies"), DropSummary::boundsText(kMaxPending, kMaxPendingBytes), lcUsbCopy())
{
}

Copy2MoveDisk::~Copy2MoveDisk()
{
    stop();
}

Copy2MoveDisk* Copy2MoveDisk::getInstance()
{
    // The image saver's thread asks too; start-up normally made it before.
    QMutexLocker lock(&gInstanceMutex);
    // Made on first use and not deleted here; the mutex keeps two threads from making two.
    if (!_instance)
        _instance = new Copy2MoveDisk;
    return _instance;
}

void Copy2MoveDisk::start()
{
    // A worker told to stop is waited for before a new one starts, so two workers never run at
    // once.
    if (!stopped && _worker && _worker->isRunning())
        return;
    if (_worker)
        _worker->wait();
    stopped = false;
    // stopped is cleared before the thread starts, or run() would leave at once.
    _worker.reset(QThread::create([this] { run(); }));
    _worker->setObjectName(QStringLiteral("usb-copy"));
    _worker->start();
}

void Copy2MoveDisk::stop()
{
    stopped = true;
    // A thread cannot wait for itself, so stop() called from the worker only raises the flag.
    if (_worker && _worker.get() != QThread::currentThread())
        _worker->wait();
    // Reports with true, as when the queue drains, so drops counted before the stop still reach
    // the log.
    _drops.report(true);
}

QString Copy2MoveDisk::getPrepath() const
{
    QMutexLocker lock(&_stateMutex);
    return prepath;
}

QString Copy2MoveDisk::getDeviceId() const
{
    QMutexLocker lock(&_stateMutex);
    return device_id;
}

bool Copy2MoveDisk::usesMountPath(const QString& mountPath) const
{
    const QString path = getPrepath();
    // An empty path on either side never matches, so with no stick in use no mount path matches.
    return !path.isEmpty() && !mountPath.isEmpty() && hostForm(path) == hostForm(mountPath);
}

int Copy2MoveDisk::getDays() const
{
    QMutexLocker lock(&_stateMutex);
    return days;
}

void Copy2MoveDisk::setDays(int value)
{
    QMutexLocker lock(&_stateMutex);
    // Keeping no day at all would remove the folder being written.
    days = std::max(1, value);
}

int Copy2MoveDisk::pendingCount() const
{
    QMutexLocker lock(&mutex);
    return imageMap.size();
}

qint64 Copy2MoveDisk::pendingBytes() const
{
    QMutexLocker lock(&mutex);
    return pendingBytesLocked();
}

// The caller holds mutex. It sums the waiting images' sizes each time, so the byte bound follows
// exactly what is queued.
qint64 Copy2MoveDisk::pendingBytesLocked() const
{
    qint64 bytes = 0;
    for (const QImage& image : imageMap)
        bytes += image.sizeInBytes();
    return bytes;
}

int Copy2MoveDisk::droppedCount() const
{
    return _drops.total();
}

QString Copy2MoveDisk::Stick::monitorDir() const
{
    return prepath + QLatin1Char('/') + QLatin1String(kMonitorPrefix) + deviceId;
}

// Callers work from this copy and never hold _stateMutex while they touch the disk.
Copy2MoveDisk::Stick Copy2MoveDisk::current() const
{
    QMutexLocker lock(&_stateMutex);
    Stick s;
    s.prepath = prepath;
    s.deviceId = device_id;
    s.device = _device;
    s.days = days;
    return s;
}

void Copy2MoveDisk::diskInfoChange(QVector<UPanInfo> infos)
{
    bool had = false;
    bool has = false;
    QString logPath;
    QString logId;
    {
        QMutexLocker lock(&_stateMutex);
        had = !device_id.isEmpty();
        const UPanInfo* chosen = nullptr;
        for (const UPanInfo& info : infos) {
            // The stick already in use is kept while it is listed and usable, even when another
            // stick comes first in infos.
            if (had && info.uuid == device_id && isUsable(info)) {
                chosen = &info;
                break;
            }
        }
        // Otherwise the first usable stick is taken; unusable ones that have a uuid are logged.
        for (int i = 0; !chosen && i < infos.size(); ++i) {
            if (isUsable(infos.at(i)))
                chosen = &infos.at(i);
            else if (!infos.at(i).uuid.isEmpty())
                qCWarning(lcUsbCopy) << "stick not used for copies, uuid" << infos.at(i).uuid;
        }

        // Taken before the fields change, to compare with the new folder below.
        const QString oldMonitor = Stick{prepath, device_id, _device, days}.monitorDir();
        const bool sameStick = chosen && chosen->uuid == device_id;
        if (chosen) {
            prepath = chosen->mountPath;
            device_id = chosen->uuid;
            _device = chosen->device;
        } else {
            prepath.clear();
            device_id.clear();
            _device.clear();
        }
        has = !device_id.isEmpty();

        // The same stick mounted again elsewhere: what waits for it follows.
        const QString newMonitor = Stick{prepath, device_id, _device, days}.monitorDir();
        // For example, uuid X moves from /media/a to /media/b, and a waiting copy under /media/a's
        // monitor folder is rekeyed under /media/b's. Copies for any other folder are dropped by
        // the assignment.
        if (sameStick && newMonitor != oldMonitor) {
            QMutexLocker mapLock(&mutex);
            QMap<QString, QImage> moved;
            for (auto it = imageMap.cbegin(); it != imageMap.cend(); ++it) {
                if (it.key().startsWith(oldMonitor + QLatin1Char('/')))
                    moved.insert(newMonitor + it.key().mid(oldMonitor.size()), it.value());
            }
            imageMap = moved;
        }
        logPath = prepath;
        logId = device_id;
    }
    // Emitted outside the locks and only between "no stick" and "a stick"; swapping one stick for
    // another emits nothing.
    if (had != has && !stopped)
        emit diskStateChange(has);
    qCDebug(lcUsbCopy) << "prepath" << logPath << "device_id" << logId;
}

void Copy2MoveDisk::add_map_actqueue(QString dir, QString name, QImage image)
{
    if (stopped)
        return;
    const Stick stick = current();
    if (stick.prepath.isEmpty())
        return;

    const int at = dir.indexOf(QLatin1String("alarmimage"));
    // name becomes one file name on the stick, so a separator, "." or ".." is refused.
    if (at < 0 || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String("..")) {
        qCWarning(lcUsbCopy) << "not a result image:" << dir << name;
        return;
    }
    // Example: ".../alarmimage/camera2/detect1/OK" yields the parts camera2, detect1 and OK.
    const QStringList parts = dir.mid(at + kAlarmImageSkip).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A "." or ".." part could lead the target out of the monitor folder.
    if (parts.contains(QLatin1String(".")) || parts.contains(QLatin1String(".."))) {
        qCWarning(lcUsbCopy) << "not a result image:" << dir << name;
        return;
    }

    // The day the image was taken, even when it is written after midnight.
    const QString today = StationClock::currentDateTime().toString(QLatin1String(kDayFormat));
    const QString monitorDir = stick.monitorDir();
    QString targetDir = monitorDir + QLatin1Char('/') + today;
    if (!parts.isEmpty())
        targetDir += QLatin1Char('/') + parts.join(QLatin1Char('/'));

    // A stick that went leaves its empty mount point on the station's disk.
    if (!DiskManager::isMounted(stick.prepath, stick.device)) {
        qCDebug(lcUsbCopy) << "stick not mounted:" << stick.prepath;
        return;
    }
    // The monitor folder must lie under the mount and the target under the monitor folder; the
    // monitor folder is made only after the first check.
    if (!PlatformPaths::isInside(stick.prepath, monitorDir)
        || (!QFileInfo(monitorDir).isDir() && !QDir().mkpath(monitorDir))
        || !PlatformPaths::isInside(monitorDir, targetDir)) {
        qCWarning(lcUsbCopy) << "copy folder leaves the stick:" << targetDir;
        return;
    }
    // Pruning runs only when a new target folder has to be made, not for each image.
    if (!QFileInfo(targetDir).isDir()) {
        if (!QDir().mkpath(targetDir) || !PlatformPaths::isInside(monitorDir, targetDir)) {
            qCWarning(lcUsbCopy) << "cannot create" << targetDir;
            return;
        }
        pruneDays(monitorDir, stick.days, today);
    }

    const QString target = targetDir + QLatin1Char('/') + name + QLatin1String(".jpg");
    QMutexLocker lock(&mutex);
    // A copy already waiting under the same path is replaced even when the queue is full; a new
    // one needs both bounds to hold, counting its own bytes.
    if (imageMap.contains(target)
        || (imageMap.size() < kMaxPending && pendingBytesLocked() + image.sizeInBytes() <= kMaxPendingBytes)) {
        imageMap.insert(target, image);
        return;
    }
    // The picture stays on the station; only its copy is lost.
    _drops.add(cameraOf(parts));
}

void Copy2MoveDisk::run()
{
    while (!stopped) {
        // One copy per pass, so the stick takes at most one write every kPassMs.
        QThread::msleep(kPassMs);
        if (stopped)
            break;
        copyNext();
    }
    qCDebug(lcUsbCopy) << "_future" << "exit";
}

void Copy2MoveDisk::copyNext()
{
    const Stick stick = current();
    QString path;
    QImage image;
    {
        QMutexLocker lock(&mutex);
        // With no stick chosen, everything waiting is dropped at once.
        if (stick.prepath.isEmpty()) {
            if (!imageMap.isEmpty())
                qCWarning(lcUsbCopy) << "no stick any more, dropping" << imageMap.size() << "copies";
            imageMap.clear();
            _drops.report(true);
            return;
        }
        // Drained: what the full queue dropped meanwhile is told now.
        _drops.report(imageMap.isEmpty());
        if (imageMap.isEmpty())
            return;
        // QMap is ordered by key, so copies go out in path order, not in the order they were
        // posted.
        auto first = imageMap.begin();
        path = first.key();
        image = first.value();
        imageMap.erase(first);
    }
    if (image.isNull())
        return;

    const QString monitorDir = stick.monitorDir();
    // A copy queued for a stick that has since been replaced is dropped here.
    if (!path.startsWith(monitorDir + QLatin1Char('/'))) {
        qCWarning(lcUsbCopy) << "copy for a stick no longer in use dropped:" << path;
        return;
    }
    if (!DiskManager::isMounted(stick.prepath, stick.device)) {
        QMutexLocker lock(&mutex);
        // The image already taken out counts among the dropped, hence the + 1.
        qCWarning(lcUsbCopy) << "stick gone, dropping" << imageMap.size() + 1 << "copies";
        imageMap.clear();
        return;
    }
    if (!PlatformPaths::isInside(stick.prepath, monitorDir)
        || !PlatformPaths::isInside(monitorDir, path)) {
        qCWarning(lcUsbCopy) << "copy leaves the stick:" << path;
        return;
    }
    QString error;
    // A failed write is logged and not tried again.
    if (!writeJpeg(image, path, &error))
        qCWarning(lcUsbCopy).noquote() << "copy not written:" << error;
}

bool Copy2MoveDisk::isDayStamp(const QString& name)
{
    // Only names of exactly eight digits that parse under kDayFormat count as day folders; other
    // folders on the stick are never pruned.
    if (name.size() != 8)
        return false;
    for (const QChar c : name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return QDate::fromString(name, QLatin1String(kDayFormat)).isValid();
}

void Copy2MoveDisk::pruneDays(const QString& monitorDir, int keep, const QString& today)
{
    const QDir dir(monitorDir);
    QStringList names;
    // Sorted by name; the first names are taken as the oldest.
    const QStringList entries =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : entries) {
        if (isDayStamp(name))
            names << name;
    }
    // A keep below 1 is raised to 1.
    keep = std::max(1, keep);
    const QString canonicalMonitor = QFileInfo(monitorDir).canonicalFilePath();
    // The image saver waits for this: after the kept days were lowered the
    // surplus goes one folder per new folder, not all at once.
    while (names.size() > keep) {
        const QString oldest = names.takeFirst();
        // Today's folder is not removed, but it leaves the list all the same.
        if (oldest == today)
            continue;
        const QString path = dir.filePath(oldest);
        const QFileInfo info(path);
        // Symlinks, non-folders and a path that resolves to the monitor folder itself are skipped.
        if (info.isSymLink() || !info.isDir() || !PlatformPaths::isInside(monitorDir, path)
            || info.canonicalFilePath() == canonicalMonitor) {
            continue;
        }
        if (QDir(path).removeRecursively())
            qCInfo(lcUsbCopy) << "removed day folder" << path;
        else
            qCWarning(lcUsbCopy) << "cannot remove day folder" << path;
        // One folder per call: with keep 2 and five day folders, this call removes only the oldest
        // and leaves four.
        return;
    }
}
