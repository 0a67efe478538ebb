#pragma once

#include <QtCore/QList>
#include <QtCore/QThread>

#include <opencv2/core.hpp>

class CammerWidget;

// A worker thread a camera view may own; it does no work of its own.
class CameraThread : public QThread
{
    Q_OBJECT

public:
    explicit CameraThread(CammerWidget* view);

protected:
    void run() override;

private:
    CammerWidget* _view;
};

// Position of the first bytes 0x73 0x77 0x82 0x70 within the first `length`
// bytes of `buffer`; -1 when they do not occur, the length is negative or the
// buffer is null.
int FindMagicNo(char* buffer, int length);

// Temporal smoothing of the first five of `frames` (equal size and type):
// 0.065, 0.135, 0.6, 0.135 and 0.065, summed in the frames' element type.
// Fewer than five frames leave `result` alone.
void TimeFilter(QList<cv::Mat> frames, cv::Mat& result);
