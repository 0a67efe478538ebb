// The screen video per frame: the grab of a full-screen 1920 x 1080 window on
// the GUI thread, and the copier's work (form check, I420 conversion, copy into
// the segment under its semaphore) against OpenCV's cvtColor alone, in the same
// run. Goal: conversion and copy under 20 ms on 2 cores (the period is 80 ms).
//
// Run under a 1920 x 1080 display, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench/bench_remote_video [frames]
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1080x24" bench/bench_remote_video

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <opencv2/imgproc.hpp>

#include "videoshare.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kGoalMs = 20.0;

struct Figures
{
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Figures timeIt(int runs, const std::function<void()>& work)
{
    for (int i = 0; i < 5; ++i)
        work();  // warm-up
    std::vector<double> ms;
    ms.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-44s median %7.2f ms   p95 %7.2f ms   max %7.2f ms\n", what, f.median, f.p95, f.max);
}

// Something like the main window: camera pictures in a grid, labels, buttons.
class BusyScreen : public QWidget
{
public:
    BusyScreen()
    {
        auto* grid = new QGridLayout(this);
        for (int i = 0; i < 8; ++i) {
            QImage picture(460, 360, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 40, 180, 200));
            QPainter painter(&picture);
            painter.setPen(Qt::black);
            for (int y = 0; y < 360; y += 12)
                painter.drawLine(0, y, 460, 360 - y);
            painter.drawText(20, 40, QStringLiteral("camera %1").arg(i + 1));
            auto* view = new QLabel(this);
            view->setPixmap(QPixmap::fromImage(picture));
            grid->addWidget(view, i / 4, i % 4);
        }
        for (int i = 0; i < 8; ++i)
            grid->addWidget(new QPushButton(QStringLiteral("button %1").arg(i), this), 2, i % 4);
        setGeometry(0, 0, kWidth, kHeight);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;

    BusyScreen screen;
    screen.show();
    app.processEvents();

    // ---- The grab on the GUI thread ----
    QImage grabbed;
    const Figures grab = timeIt(std::max(20, frames / 4), [&] {
        grabbed = screen.grab().toImage();
    });
    if (grabbed.size() != QSize(kWidth, kHeight)) {
        std::fprintf(stderr, "grab gave %dx%d, not the full screen\n", grabbed.width(), grabbed.height());
        return 1;
    }

    // ---- The copier's frame into a private segment ----
    VideoShareInfo share;
    share.width = kWidth;
    share.height = kHeight;
    share.size = kWidth * kHeight * 3 / 2;
    share.shmid = shmget(IPC_PRIVATE, share.size, IPC_CREAT | 0600);
    if (share.shmid == -1) {
        std::perror("shmget");
        return 1;
    }
    share.attachment.reset(new CNT_ShmAttachment(share.shmid));
    share.addr = share.attachment->address();
    shmctl(share.shmid, IPC_RMID, nullptr);  // freed when this process detaches
    share.sem.reset(new CNT_Semaphore(IPC_PRIVATE));
    share.semid = share.sem->create_sem(1);
    if (!share.addr || share.sem->id == -1) {
        std::fprintf(stderr, "no segment or semaphore\n");
        return 1;
    }

    cv::Mat scratch;
    bool allWritten = true;
    const Figures copier = timeIt(frames, [&] {
        const QImage frame = videoshare::normalizedFrame(grabbed, kWidth, kHeight);
        allWritten = videoshare::writeFrame(share, frame.constBits(), scratch) && allWritten;
    });

    // The same frame from a smaller screen, which is scaled first.
    const QImage small = grabbed.scaled(1280, 720);
    const Figures scaled = timeIt(std::max(20, frames / 4), [&] {
        const QImage frame = videoshare::normalizedFrame(small, kWidth, kHeight);
        allWritten = videoshare::writeFrame(share, frame.constBits(), scratch) && allWritten;
    });

    // ---- cvtColor alone ----
    const cv::Mat bgra(kHeight, kWidth, CV_8UC4, const_cast<uchar*>(grabbed.constBits()));
    cv::Mat reference;
    const Figures opencv = timeIt(frames, [&] { cv::cvtColor(bgra, reference, cv::COLOR_BGRA2YUV_I420); });

    // What the copier left must be the reference conversion of the grab.
    videoshare::writeFrame(share, grabbed.constBits(), scratch);
    if (!allWritten || std::memcmp(share.addr, reference.data, share.size) != 0) {
        std::fprintf(stderr, "the segment does not hold the converted frame\n");
        semctl(share.semid, 0, IPC_RMID);
        return 1;
    }
    semctl(share.semid, 0, IPC_RMID);

    std::printf("screen video, %d frames of %dx%d\n", frames, kWidth, kHeight);
    print("grab of the window (GUI thread)", grab);
    print("copier: form + I420 + copy under semaphore", copier);
    print("copier from a 1280x720 grab (scaled first)", scaled);
    print("cvtColor BGRA->I420 alone", opencv);
    std::printf("copier / cvtColor (median): %.2f\n", copier.median / std::max(1e-6, opencv.median));
    std::printf("goal: copier under %.0f ms per frame (period 80 ms): %s (median %.2f ms, p95 %.2f ms)\n", kGoalMs,
                copier.p95 < kGoalMs ? "met" : "NOT met", copier.median, copier.p95);
    return 0;
}
