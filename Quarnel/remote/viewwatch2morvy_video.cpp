// The link's side of the screen video: the shares it offers and the copier.

#include "viewwatch2morvy.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <limits>

#include <QtCore/QLoggingCategory>

#include "videoshare.h"

Q_LOGGING_CATEGORY(lcVideoShare, "quarnel.remote.video")

namespace {

constexpr int kSegmentMode = 0660;

// A segment left by an older program may still be open to everyone.
void restrictSegment(int shmid)
{
    shmid_ds info{};
    if (shmctl(shmid, IPC_STAT, &info) == 0 && (info.shm_perm.mode & 0777) != kSegmentMode) {
        info.shm_perm.mode = (info.shm_perm.mode & ~0777) | kSegmentMode;
        shmctl(shmid, IPC_SET, &info);
    }
}

}  // namespace

int ViewWatch2MORVY::createVideoShare(int imageId, int width, int height)
{
    // A copier must not write while its share and semaphore are replaced;
    // startVideo releases it afterwards.
    if (videoThread)
        videoThread->idestory();

    VideoShareInfo previous = videoShares.take(imageId);
    videoShares.clear();

    VideoShareInfo share;
    share.cameraid = imageId;
    share.width = width;
    share.height = height;
    const qint64 bytes = qint64(width) * height * 3 / 2;
    share.size = bytes > 0 && bytes <= std::numeric_limits<int>::max() ? int(bytes) : 0;
    share.fps = VideoShareInfo::kOfferedFps;

    const int segmentKey = videoshare::segmentKey(_videoKeyPath, imageId);
    if (segmentKey != -1 && share.size > 0)
        share.shmid = shmget(segmentKey, static_cast<size_t>(share.size), IPC_CREAT | kSegmentMode);
    if (share.shmid != -1) {
        restrictSegment(share.shmid);
        // One attachment per segment: the same segment found again keeps the
        // mapping it has; another one replaces it, detaching the old first.
        if (previous.attachment && previous.attachment->shmid() == share.shmid) {
            share.attachment = previous.attachment;
        } else {
            previous.attachment.reset();
            share.attachment.reset(new CNT_ShmAttachment(share.shmid));
        }
        share.addr = share.attachment->address();
    }
    previous = VideoShareInfo();

    share.sem.reset(new CNT_Semaphore(videoshare::semaphoreKey(_videoKeyPath, imageId)));
    share.semid = share.sem->create_sem(1);

    videoShares.insert(imageId, share);
    return share.shmid;
}

void ViewWatch2MORVY::destoryVideoShare()
{
    qCInfo(lcVideoShare) << "destoryVideoShare";
    // Removed by id; the entries stay listed and this process stays attached
    // until the share is replaced.
    for (auto it = videoShares.cbegin(); it != videoShares.cend(); ++it) {
        if (it->shmid != -1)
            shmctl(it->shmid, IPC_RMID, nullptr);
        if (it->semid != -1)
            semctl(it->semid, 0, IPC_RMID);
    }
    qCInfo(lcVideoShare) << "end" << "destoryVideoShare";
}

void ViewWatch2MORVY::startVideo(bool on)
{
    if (videoThread) {
        videoThread->idestory();
        videoThread.reset();
    }
    if (on)
        videoThread.reset(new VideoThread(videoShares, this));
}
