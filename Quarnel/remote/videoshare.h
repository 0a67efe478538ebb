#pragma once

#include <atomic>

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtGui/QImage>

#include <opencv2/core/mat.hpp>

class QTimer;
class ViewWatch2MORVY;

// The screen video the station offers its local agents: one I420 frame per
// image id in a System V segment, guarded by a one-semaphore set whose value
// 1 means the frame is free. The readers find both by ftok on the link's key
// folder with "100" and "200" followed by the image id.

// One semaphore set of the video memory. A party holds the frame between a -1
// and the following +1; both go with SEM_UNDO, so the kernel gives the frame
// back when a holder dies.
class CNT_Semaphore
{
public:
    // How long the copier waits for a reader before it skips the frame.
    static constexpr int kWaitMs = 100;

    explicit CNT_Semaphore(int key);
    ~CNT_Semaphore();
    CNT_Semaphore(const CNT_Semaphore&) = delete;
    CNT_Semaphore& operator=(const CNT_Semaphore&) = delete;

    // Creates (or finds) the set and sets semaphore 0 to 1; returns semget's
    // result. `id` is kept only when both calls succeed.
    int create_sem(int count);
    // Finds an existing set, the reading side's way in.
    int get_sem();
    // Takes the frame; false when it stayed held for `timeoutMs` or the set
    // is gone.
    bool P_sem(int timeoutMs = kWaitMs);
    void V_sem();
    // +1 that the kernel takes back when this process ends.
    void retInitPV();

    int key;
    int id = -1;
};

// One attachment of a segment in this process, detached when the last share
// record holding it goes (a copier may still write through it).
class CNT_ShmAttachment
{
public:
    explicit CNT_ShmAttachment(int shmid);
    ~CNT_ShmAttachment();
    CNT_ShmAttachment(const CNT_ShmAttachment&) = delete;
    CNT_ShmAttachment& operator=(const CNT_ShmAttachment&) = delete;

    int shmid() const { return _shmid; }
    // Null when the segment could not be attached.
    void* address() const { return _address; }

private:
    int _shmid;
    void* _address = nullptr;
};

// One share; the field names are also the keys of the offer to the agent.
struct VideoShareInfo
{
    static constexpr int kOfferedFps = 20;

    int cameraid = 0;
    int width = 0;
    int height = 0;
    int size = 0;     // width x height x 3 / 2
    int shmid = -1;
    int semid = -1;
    void* addr = nullptr;
    QSharedPointer<CNT_Semaphore> sem;
    int fps = kOfferedFps;
    // Keeps `addr` mapped for as long as any copy of this record lives.
    QSharedPointer<CNT_ShmAttachment> attachment;
};

namespace videoshare {

// ftok project numbers: "100" and "200" followed by the image id's digits.
int segmentProject(int imageId);
int semaphoreProject(int imageId);
// -1 when the key folder does not exist.
int segmentKey(const QString& keyPath, int imageId);
int semaphoreKey(const QString& keyPath, int imageId);

// The copier's input: exactly width x height 32-bit pixels in blue, green,
// red, alpha order with rows of width x 4 bytes, whatever size or format the
// grab had. Null for a null image or an impossible size.
QImage normalizedFrame(const QImage& grabbed, int width, int height);

// Converts one normalised frame to I420 in `scratch` and copies it into the
// share's segment under its semaphore. False when nothing was written: no
// segment, a size the share cannot take, or the frame held by a reader for
// longer than the semaphore's wait.
bool writeFrame(const VideoShareInfo& share, const uchar* bits, cv::Mat& scratch);

}  // namespace videoshare

// The copier: a timer on the GUI thread grabs the main window every 80 ms
// into the cache, and the thread converts the latest grab into each share
// while the agent link may send.
class VideoThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kPeriodMs = 80;
    static constexpr int kIdleMs = 50;

    // Starts the grab timer and the thread at once.
    VideoThread(const QMap<int, VideoShareInfo>& shares, ViewWatch2MORVY* link);
    ~VideoThread() override;

    // Stops the grabs and the loop and waits for the loop to end. Every wait
    // inside the loop is bounded, so this returns even when a reader that
    // died holds the semaphore.
    void idestory();

    // Converts one image of the share's size and copies it into the id's
    // segment. False when nothing was written.
    bool UpdateMemory(int imageId, const uchar* bits);

    // Read by the tests and the bench.
    int grabCount() const { return _grabs.load(); }
    int framesWritten() const { return _written.load(); }
    QImage cachedImage(int imageId) const;

public slots:
    void updateData_main2cache();

protected:
    void run() override;

private:
    std::atomic<bool> running{true};
    ViewWatch2MORVY* link;
    QTimer* grabTimer;
    const QMap<int, VideoShareInfo> shares;
    QMap<int, QImage> imageCache;
    mutable QMutex cacheMutex;
    cv::Mat _scratch;  // the copier thread's I420 buffer
    std::atomic<int> _grabs{0};
    std::atomic<int> _written{0};
};
