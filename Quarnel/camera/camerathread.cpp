#include "camerathread.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cstdio>

#include "cammerwidget.h"

Q_LOGGING_CATEGORY(lcCameraThread, "quarnel.camera.thread")

CameraThread::CameraThread(CammerWidget* view) : QThread(view), _view(view)
{
}

void CameraThread::run()
{
}

int FindMagicNo(char* buffer, int length)
{
    static constexpr unsigned char kMagic[] = {0x73, 0x77, 0x82, 0x70};
    if (!buffer) {
        std::printf("FindMagicNo input buf is NULL\n");
        return -1;
    }
    if (length < static_cast<int>(sizeof kMagic))
        return -1;
    // A full search: a partial match followed by the pattern's first byte
    // ("0x73 0x73 0x77 ...") still finds the magic that starts there.
    const auto* begin = reinterpret_cast<const unsigned char*>(buffer);
    const auto* end = begin + length;
    const auto* hit = std::search(begin, end, std::begin(kMagic), std::end(kMagic));
    return hit == end ? -1 : static_cast<int>(hit - begin);
}

void TimeFilter(QList<cv::Mat> frames, cv::Mat& result)
{
    static constexpr int kFrames = 5;
    if (frames.size() < kFrames) {
        qCWarning(lcCameraThread) << "TimeFilter needs" << kFrames << "frames, got" << frames.size();
        return;
    }
    // Each partial sum is kept in the frames' own type, as the filter always did.
    cv::Mat sum = 0.065 * frames[0] + 0.135 * frames[1];
    sum = sum + 0.6 * frames[2];
    sum = sum + 0.135 * frames[3];
    result = sum + 0.065 * frames[4];
}
