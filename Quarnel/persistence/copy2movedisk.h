#pragma once

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QImage>

#include <atomic>
#include <memory>

#include "diskmanager.h"
#include "dropsummary.h"

class QThread;

// Puts a copy of every result image onto the current USB stick, into
// "<mount path>/monitor_<uuid>/<yyyyMMdd>/<folder below alarmimage>/<name>.jpg",
// and keeps only the newest `days` day folders there. It follows the stick
// list of DiskManager; producers only queue, a worker on a thread of its own
// (the global pool's few threads are for short jobs) writes one image per
// pass. Nothing is written unless the stick is still mounted where the list
// says, so a pulled stick never fills the station's own disk.
class Copy2MoveDisk : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPassMs = 50;
    static constexpr int kMaxPending = 11;
    // The pictures waiting hold at most a result picture of every camera of
    // the largest station (8 colour cameras of 2448x2048), where 11 of them
    // would hold 210 MiB.
    static constexpr qint64 kMaxPendingBytes = qint64(8) * 2448 * 2048 * 4;
    static constexpr int kDefaultDays = 31;
    static constexpr const char* kMonitorPrefix = "monitor_";
    static constexpr const char* kDayFormat = "yyyyMMdd";

    explicit Copy2MoveDisk(QObject* parent = nullptr);
    ~Copy2MoveDisk() override;

    // The process-wide copier, made on first use.
    static Copy2MoveDisk* getInstance();
    static Copy2MoveDisk* _instance;

    // Switches copying on and runs the worker; stop() switches it off and
    // waits for the worker (one pass at most). GUI thread.
    void start();
    void stop();
    bool isRunning() const { return !stopped; }

    // Queues a copy of a saved result image (its folder, which contains
    // "alarmimage", and its name without ".jpg"). Any thread; returns at once
    // apart from creating the day folder and pruning old ones.
    void add_map_actqueue(QString dir, QString name, QImage image);

    // Mount path of the current stick, empty while there is none. Any thread.
    QString getPrepath() const;
    // uuid of the current stick, empty while there is none. Any thread.
    QString getDeviceId() const;
    // Whether the stick the copier follows is mounted on `mountPath` (rooted
    // or host form): such a mount point must not be unmounted by anyone else.
    // Any thread.
    bool usesMountPath(const QString& mountPath) const;

    // Day folders kept on a stick; 0 or less counts as 1. Lowering it lets
    // the surplus go one folder at a time, with the images of later days.
    int getDays() const;
    void setDays(int days);

    // Copies waiting for the worker.
    int pendingCount() const;
    // Bytes of the pictures waiting.
    qint64 pendingBytes() const;
    // Copies not queued because kMaxPending, or kMaxPendingBytes, were
    // waiting, since construction.
    int droppedCount() const;

    // A day folder's name: a valid date written yyyyMMdd.
    static bool isDayStamp(const QString& name);

signals:
    // true: a current stick appeared; false: it went and no other is there.
    void diskStateChange(bool present);

public slots:
    void diskInfoChange(QVector<UPanInfo> infos);

protected:
    // One pass of the worker: writes the pending copy with the smallest path.
    virtual void copyNext();

private:
    struct Stick
    {
        QString prepath;
        QString deviceId;
        QString device;
        int days = kDefaultDays;
        QString monitorDir() const;
    };
    Stick current() const;
    void run();
    // Removes the oldest day folder when there are more than `days`, never
    // `today`: one per call, so a producer never waits for a whole backlog.
    static void pruneDays(const QString& monitorDir, int days, const QString& today);

    std::atomic<bool> stopped{true};
    std::unique_ptr<QThread> _worker;
    qint64 pendingBytesLocked() const;

    QMap<QString, QImage> imageMap;
    mutable QMutex mutex;          // imageMap
    DropSummary _drops;            // copies a full queue refused
    QString prepath;
    QString device_id;
    int days = kDefaultDays;
    QString _device;               // device node of the current stick, as listed
    mutable QMutex _stateMutex;    // prepath, device_id, days, _device
};
