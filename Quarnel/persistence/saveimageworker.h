#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <atomic>

#include "dropsummary.h"

class QTimer;

// One result image of one camera at the end of a cycle. The file is
// `dir` + "/" + `name` + ".jpg".
struct stru_saveImage
{
    int camera = 0;      // from 0
    int index = 0;       // detection, from 0
    bool isOK = false;
    QString name;        // "yyyy-MM-dd_hh.mm.ss.zzz"
    QString dir;         // absolute folder under "alarmimage"
    QImage image;
};
Q_DECLARE_METATYPE(stru_saveImage)

// Writes result images on a thread of its own, so the GUI thread never waits
// for the disk. Every tick it takes a batch of waiting jobs, writes each as
// JPEG, hands the written image to the USB copier, reports the file to the
// network hub and keeps only the newest okMax / ngMax images of the folder.
class SaveImageWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTickMs = 200;
    static constexpr int kBatchSize = 10;
    static constexpr int kMaxQueueSize = 50;
    static constexpr int kPauseMs = 10;  // after each job, so a tick never hogs the disk

    SaveImageWorker(int okMax, int ngMax, QObject* parent = nullptr);
    // The same with `byteCapacity` (> 0): the pictures waiting and the ones
    // being written hold at most that many bytes.
    SaveImageWorker(int okMax, int ngMax, qint64 byteCapacity, QObject* parent = nullptr);

    // Jobs waiting to be written.
    int pendingCount() const;
    // Bytes of the pictures waiting and being written; the bound, 0 for none.
    qint64 pendingBytes() const;
    qint64 byteCapacity() const { return maxBytes; }
    // Jobs a full queue dropped, since construction.
    int droppedCount() const { return _drops.total(); }
    bool isStopped() const { return stopped; }

signals:
    void finished();

public slots:
    void init();
    // Any thread; drops the oldest waiting jobs when the queue is full, by
    // jobs or by bytes, and the new one itself when the pictures being
    // written leave it no room; says so in the per-second summary of drops.
    void enqueue(const stru_saveImage& item);
    void processQueue();
    // Stops the ticks and writes what is still waiting (no copies, no reports,
    // no trimming), then emits finished(). Any thread.
    void cleanup();

private:
    static QString filePath(const stru_saveImage& job);
    // Writes the JPEG and stamps it with the station's time; false when no
    // complete file could be written (nothing is left behind then). The
    // folder is flushed by the caller, once per batch (flushFolders).
    static bool writeImage(const QImage& image, const QString& path);
    // Flushes each folder once: the names written into it last from then on.
    static void flushFolders(const QStringList& folders);
    // Keeps the newest `keep` ".jpg" entries of `dir`. The file just written,
    // when there is one, always stays while keep is 1 or more, whatever the
    // times of the others say (a clock set back leaves newer stamps behind).
    static void trimFolder(const QString& dir, int keep, const QString& justWritten);

    QList<stru_saveImage> queue;
    mutable QMutex mutex;
    QTimer* timer = nullptr;
    // Bytes of a job's picture, held from its enqueue until it is written.
    static qint64 bytesOf(const stru_saveImage& job) { return job.image.sizeInBytes(); }
    void release(qint64 bytes);

    int batchSize;
    int maxQueueSize;
    qint64 maxBytes = 0;       // 0: no byte bound
    qint64 waitingBytes = 0;   // in `queue`; under `mutex`
    qint64 writingBytes = 0;   // taken from it, not written yet; under `mutex`
    std::atomic<bool> stopped{false};
    int okMax;
    int ngMax;
    DropSummary _drops;
};
