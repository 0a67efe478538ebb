#include "videoshare.h"

#include <cerrno>
#include <cstring>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <opencv2/imgproc.hpp>

#include "remotewindowapi.h"
#include "viewwatch2morvy.h"

// The readers take the frame as BGRA bytes; Qt's 32-bit formats are laid out
// so only on little-endian machines.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the screen frame is read as BGRA bytes");

namespace {

// semctl's fourth argument; the caller defines it.
union SemArg
{
    int val;
    semid_ds* buf;
    unsigned short* array;
};

// No world access to the screen: the station and its agents run as root.
constexpr int kIpcMode = 0660;

}  // namespace

// ---- CNT_Semaphore ----

CNT_Semaphore::CNT_Semaphore(int key) : key(key) {}

// Nothing to give back: the +1 the original wrapper did here pushed the value
// to 2 once a copier released an older copy after the set had been reset, and
// then reader and copier could hold the frame together. SEM_UNDO already
// returns a frame held by a process that ends.
CNT_Semaphore::~CNT_Semaphore() = default;

int CNT_Semaphore::create_sem(int count)
{
    if (key == -1)
        return -1;  // no key folder; -1 would be a real key shared by everyone
    const int result = semget(key, count, IPC_CREAT | kIpcMode);
    if (result == -1)
        return result;
    // A set left by an older program may still be open to everyone.
    semid_ds info{};
    SemArg arg{};
    arg.buf = &info;
    if (semctl(result, 0, IPC_STAT, arg) == 0 && (info.sem_perm.mode & 0777) != kIpcMode) {
        info.sem_perm.mode = (info.sem_perm.mode & ~0777) | kIpcMode;
        semctl(result, 0, IPC_SET, arg);
    }
    SemArg one{};
    one.val = 1;
    if (semctl(result, 0, SETVAL, one) == 0)
        id = result;
    return result;
}

int CNT_Semaphore::get_sem()
{
    if (key == -1)
        return -1;
    const int result = semget(key, 0, 0);
    if (result != -1)
        id = result;
    return result;
}

bool CNT_Semaphore::P_sem(int timeoutMs)
{
    if (id == -1)
        return false;
    sembuf op{0, -1, SEM_UNDO};
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qint64 left = qMax<qint64>(0, deadline.remainingTime());
        timespec wait{static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)};
        if (semtimedop(id, &op, 1, &wait) == 0)
            return true;
        if (errno != EINTR || deadline.hasExpired())
            return false;
    }
}

void CNT_Semaphore::V_sem()
{
    if (id == -1)
        return;
    sembuf op{0, 1, SEM_UNDO};
    semop(id, &op, 1);
}

void CNT_Semaphore::retInitPV()
{
    if (id == -1)
        return;
    sembuf op{0, 1, SEM_UNDO};
    semop(id, &op, 1);
}

// ---- CNT_ShmAttachment ----

CNT_ShmAttachment::CNT_ShmAttachment(int shmid) : _shmid(shmid)
{
    if (shmid == -1)
        return;
    void* address = shmat(shmid, nullptr, 0);
    if (address != reinterpret_cast<void*>(-1))
        _address = address;
}

CNT_ShmAttachment::~CNT_ShmAttachment()
{
    if (_address)
        shmdt(_address);
}

// ---- helpers ----

namespace videoshare {

int segmentProject(int imageId)
{
    return QStringLiteral("100%1").arg(imageId).toInt();
}

int semaphoreProject(int imageId)
{
    return QStringLiteral("200%1").arg(imageId).toInt();
}

static int keyOf(const QString& keyPath, int project)
{
    if (keyPath.isEmpty())
        return -1;
    return ftok(QFile::encodeName(keyPath).constData(), project);
}

int segmentKey(const QString& keyPath, int imageId)
{
    return keyOf(keyPath, segmentProject(imageId));
}

int semaphoreKey(const QString& keyPath, int imageId)
{
    return keyOf(keyPath, semaphoreProject(imageId));
}

QImage normalizedFrame(const QImage& grabbed, int width, int height)
{
    // I420 needs even sides.
    if (grabbed.isNull() || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        return QImage();
    QImage frame = grabbed;
    if (frame.size() != QSize(width, height))
        frame = frame.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32)
        frame = frame.convertToFormat(QImage::Format_RGB32);
    if (frame.bytesPerLine() != width * 4)
        frame = frame.copy();
    if (frame.isNull() || frame.size() != QSize(width, height) || frame.bytesPerLine() != width * 4)
        return QImage();
    return frame;
}

bool writeFrame(const VideoShareInfo& share, const uchar* bits, cv::Mat& scratch)
{
    if (!bits || share.shmid == -1 || share.semid == -1 || !share.addr)
        return false;
    const int width = share.width;
    const int height = share.height;
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || share.size != width * height * 3 / 2)
        return false;

    // Convert before taking the frame, so a reader waits only for the copy.
    const cv::Mat bgra(height, width, CV_8UC4, const_cast<uchar*>(bits));
    cv::cvtColor(bgra, scratch, cv::COLOR_BGRA2YUV_I420);
    if (!scratch.isContinuous() || scratch.total() * scratch.elemSize() != static_cast<size_t>(share.size))
        return false;

    // Without a usable semaphore the frame is written unguarded, as before.
    CNT_Semaphore* sem = share.sem.data();
    const bool guarded = sem && sem->id != -1;
    if (guarded && !sem->P_sem())
        return false;  // a reader holds it too long (or died holding it): skip the frame
    std::memcpy(share.addr, scratch.data, static_cast<size_t>(share.size));
    if (guarded)
        sem->V_sem();
    return true;
}

}  // namespace videoshare

// ---- VideoThread ----

VideoThread::VideoThread(const QMap<int, VideoShareInfo>& shares, ViewWatch2MORVY* link)
    : link(link), grabTimer(new QTimer(this)), shares(shares)
{
    // No QObject parent: the link's pointer alone owns and ends the thread.
    // The timer belongs to the thread object, which lives on the GUI thread,
    // so the grabs run there.
    connect(grabTimer, &QTimer::timeout, this, &VideoThread::updateData_main2cache);
    grabTimer->start(kPeriodMs);
    start();
}

VideoThread::~VideoThread()
{
    idestory();
}

void VideoThread::idestory()
{
    grabTimer->stop();
    running = false;
    while (!wait(100)) {
    }
}

QImage VideoThread::cachedImage(int imageId) const
{
    QMutexLocker lock(&cacheMutex);
    return imageCache.value(imageId);
}

void VideoThread::updateData_main2cache()
{
    if (!shares.contains(0))
        return;
    RemoteWindowApi* window = RemoteWindowApi::instance();
    QWidget* screen = window ? window->widget() : nullptr;
    if (!screen)
        return;
    const QImage image = screen->grab().toImage();
    if (image.isNull())
        return;  // the previous frame stays
    QMutexLocker lock(&cacheMutex);
    imageCache.insert(0, image);
    ++_grabs;
}

bool VideoThread::UpdateMemory(int imageId, const uchar* bits)
{
    const auto share = shares.constFind(imageId);
    if (share == shares.cend())
        return false;
    return videoshare::writeFrame(*share, bits, _scratch);
}

void VideoThread::run()
{
    QElapsedTimer period;
    while (running) {
        period.start();
        if (!link || link->isAllowSnd_2_VW() < 1) {
            msleep(kIdleMs);
            continue;
        }
        QList<int> ids;
        {
            QMutexLocker lock(&cacheMutex);
            ids = imageCache.keys();
        }
        for (int id : ids) {
            if (!running)
                break;
            QImage image;
            {
                QMutexLocker lock(&cacheMutex);
                image = imageCache.value(id);
            }
            const auto share = shares.constFind(id);
            if (share == shares.cend())
                continue;
            // A grab of another size or format is brought to the share's form
            // first; the conversion reads exactly width x height x 4 bytes.
            const QImage frame = videoshare::normalizedFrame(image, share->width, share->height);
            if (frame.isNull())
                continue;
            if (UpdateMemory(id, frame.constBits()))
                ++_written;
        }
        const qint64 left = kPeriodMs - period.elapsed();
        if (left > 0 && running)
            msleep(static_cast<unsigned long>(left));
    }
}
