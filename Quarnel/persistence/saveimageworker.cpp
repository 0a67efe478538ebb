#include "saveimageworker.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "copy2movedisk.h"
#include "filereplace.h"
#include "networkhubapi.h"
#include "stationclock.h"

Q_LOGGING_CATEGORY(lcImageSaver, "quarnel.persistence.images")

SaveImageWorker::SaveImageWorker(int okMax, int ngMax, QObject* parent)
    : SaveImageWorker(okMax, ngMax, 0, parent)
{
}

SaveImageWorker::SaveImageWorker(int okMax, int ngMax, qint64 byteCapacity, QObject* parent)
    : QObject(parent)
    , batchSize(kBatchSize)
    , maxQueueSize(kMaxQueueSize)
    , maxBytes(std::max<qint64>(byteCapacity, 0))
    , okMax(okMax)
    , ngMax(ngMax)
    , _drops(QStringLiteral("result pictures"), DropSummary::boundsText(kMaxQueueSize, maxBytes), lcImageSaver())
{
    qCInfo(lcImageSaver) << "OK result image max count:" << okMax;
    qCInfo(lcImageSaver) << "NG result image max count:" << ngMax;
}

int SaveImageWorker::pendingCount() const
{
    QMutexLocker lock(&mutex);
    return queue.size();
}

qint64 SaveImageWorker::pendingBytes() const
{
    QMutexLocker lock(&mutex);
    return waitingBytes + writingBytes;
}

void SaveImageWorker::init()
{
    qRegisterMetaType<stru_saveImage>("stru_saveImage");
    if (!timer) {
        timer = new QTimer(this);
        timer->setInterval(kTickMs);
        connect(timer, &QTimer::timeout, this, &SaveImageWorker::processQueue);
    }
    // A saver drained before its thread came up stays stopped.
    if (!stopped)
        timer->start();
}

void SaveImageWorker::enqueue(const stru_saveImage& item)
{
    QMutexLocker lock(&mutex);
    // After cleanup nothing writes any more; do not let jobs pile up.
    if (stopped)
        return;
    const qint64 bytes = bytesOf(item);
    if (maxBytes > 0 && writingBytes + bytes > maxBytes) {
        // The pictures being written leave no room, whatever waits.
        _drops.add(item.camera);
        return;
    }
    auto dropOldest = [this] {
        const stru_saveImage old = queue.takeFirst();
        waitingBytes -= bytesOf(old);
        _drops.add(old.camera);
    };
    if (queue.size() >= maxQueueSize)
        dropOldest();
    // The newest pictures matter most: older waiting ones make room.
    while (maxBytes > 0 && writingBytes + waitingBytes + bytes > maxBytes)
        dropOldest();
    waitingBytes += bytes;
    queue.append(item);
}

void SaveImageWorker::release(qint64 bytes)
{
    QMutexLocker lock(&mutex);
    writingBytes -= bytes;
}

void SaveImageWorker::processQueue()
{
    if (stopped)
        return;

    QList<stru_saveImage> batch;
    {
        QMutexLocker lock(&mutex);
        // Drained: what the full queue dropped meanwhile is told now.
        _drops.report(queue.isEmpty());
        if (queue.isEmpty())
            return;
        const int n = std::min(batchSize, int(queue.size()));
        batch = queue.mid(0, n);
        queue.erase(queue.begin(), queue.begin() + n);
        for (const stru_saveImage& job : batch) {
            waitingBytes -= bytesOf(job);
            writingBytes += bytesOf(job);
        }
    }

    QStringList folders;
    for (stru_saveImage& job : batch) {
        const QString path = filePath(job);
        const int keep = job.isOK ? okMax : ngMax;
        const bool written = writeImage(job.image, path);
        if (written) {
            Copy2MoveDisk::getInstance()->add_map_actqueue(job.dir, job.name, job.image);
            // With nothing kept the file goes again at once: no one may fetch it.
            if (keep > 0) {
                if (NetworkHubApi* hub = NetworkHubApi::instance())
                    hub->add_PeriodRecord_Picture(job.camera, job.index, job.isOK, path);
            }
        } else {
            qCWarning(lcImageSaver) << "result image not written:" << path;
        }
        trimFolder(job.dir, keep, written ? QFileInfo(path).fileName() : QString());
        if (written && !folders.contains(job.dir))
            folders << job.dir;
        // The picture goes now, not with the batch.
        const qint64 bytes = bytesOf(job);
        job.image = QImage();
        release(bytes);
        QThread::msleep(kPauseMs);
    }
    // One flush per folder and batch, not one per picture.
    flushFolders(folders);
}

void SaveImageWorker::cleanup()
{
    stopped = true;
    // The timer belongs to the worker's thread; stop it there.
    if (thread() == QThread::currentThread()) {
        if (timer)
            timer->stop();
    } else {
        QMetaObject::invokeMethod(this, [this] {
            if (timer)
                timer->stop();
        }, Qt::QueuedConnection);
    }

    QStringList folders;
    for (;;) {
        stru_saveImage job;
        {
            QMutexLocker lock(&mutex);
            if (queue.isEmpty())
                break;
            job = queue.takeFirst();
            waitingBytes -= bytesOf(job);
            writingBytes += bytesOf(job);
        }
        const QString path = filePath(job);
        qCInfo(lcImageSaver) << path;
        if (!writeImage(job.image, path))
            qCWarning(lcImageSaver) << "result image not written:" << path;
        else if (!folders.contains(job.dir))
            folders << job.dir;
        release(bytesOf(job));
    }
    flushFolders(folders);
    _drops.report(true);
    qCInfo(lcImageSaver) << "SaveImageWorker::cleanup";
    emit finished();
}

QString SaveImageWorker::filePath(const stru_saveImage& job)
{
    return QStringLiteral("%1/%2.jpg").arg(job.dir, job.name);
}

bool SaveImageWorker::writeImage(const QImage& image, const QString& path)
{
    if (image.isNull())
        return false;
    // Under its own name only once whole: a power cut leaves no half picture
    // for the operator to browse, export or fetch.
    QString error;
    const bool ok = writeFileWhole(
        path,
        [&image](QIODevice& out) {
            auto* file = qobject_cast<QFileDevice*>(&out);
            QImageWriter writer(&out, "jpg");
            // The file's time is the station's time, which decides what
            // trimming keeps; set once every byte is out, so no later write
            // moves it.
            if (!file || !writer.write(image) || !file->flush())
                return false;
            if (!file->setFileTime(StationClock::currentDateTime(), QFileDevice::FileModificationTime))
                qCInfo(lcImageSaver) << "result image keeps the system's time:" << file->errorString();
            return true;
        },
        &error, false);
    if (!ok)
        qCInfo(lcImageSaver).noquote() << error;
    return ok;
}

void SaveImageWorker::flushFolders(const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (!flushToDevice(folder))
            qCWarning(lcImageSaver).noquote() << "result pictures in" << folder
                                              << "may not outlast a power cut: the folder's flush failed";
    }
}

namespace {

// A result folder's ".jpg" entries, newest first, equal times by name (as
// QDir::Time sorts them). Each entry's time is read once: QDir's sort reads
// it as a local QDateTime in every comparison, each a look at the time-zone
// file, some 60 ms for a folder of 1000 pictures on every picture written.
QFileInfoList newestFirst(const QDir& folder)
{
    const QFileInfoList listed = folder.entryInfoList({QStringLiteral("*.jpg")},
                                                      QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<std::pair<qint64, int>> order;  // modified in ms, index
    order.reserve(size_t(listed.size()));
    for (int i = 0; i < listed.size(); ++i) {
        struct stat info;
        const bool known = ::stat(QFile::encodeName(listed.at(i).absoluteFilePath()).constData(), &info) == 0;
        order.emplace_back(known ? qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000 : 0, i);
    }
    std::sort(order.begin(), order.end(), [&listed](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return listed.at(a.second).fileName() < listed.at(b.second).fileName();
    });
    QFileInfoList sorted;
    sorted.reserve(listed.size());
    for (const auto& entry : order)
        sorted.append(listed.at(entry.second));
    return sorted;
}

}  // namespace

void SaveImageWorker::trimFolder(const QString& dir, int keep, const QString& justWritten)
{
    const QDir folder(dir);
    QFileInfoList entries = newestFirst(folder);
    if (keep > 0 && !justWritten.isEmpty()) {
        for (int i = 0; i < entries.size(); ++i) {
            if (entries.at(i).fileName() == justWritten) {
                entries.removeAt(i);
                --keep;
                break;
            }
        }
    }
    keep = std::max(0, keep);
    while (entries.size() > keep) {
        const QFileInfo oldest = entries.takeLast();
        // A folder named like an image counts, but is never removed.
        if (oldest.isDir() && !oldest.isSymLink())
            continue;
        if (!QFile::remove(folder.absoluteFilePath(oldest.fileName())))
            qCDebug(lcImageSaver) << "could not remove" << oldest.fileName();
    }
}
