// Peak resident memory of a station whose disk stalls: the real main window
// on 8 simulated colour cameras (1280x1024, the size the station's memory
// goal is set for, unless asked otherwise: --width 2448 --height 2048 shows
// the writers' byte bounds at the largest camera), machine
// mode 0, save mode and the automatic template update on, every NG ring slot
// of every detection filled first (noisy pictures, as the camera memory bench
// fills them), and every flush of a whole-file write held 1 s. Cycles (both
// detections, manual triggers, all OK) come faster than the disk takes their
// files, so the file writers' queues fill to their bounds while the screen's
// thread runs on. The goal: peak resident memory at most 1.2 GiB, the
// station's goal with every NG ring slot filled; the budget: 2 GB.
// The bench checks its own work: every frame a cycle took is on disk or was
// refused and told in the writer's summary of drops, every template update
// taken is the file on disk, and the cycles ran, so it cannot report the
// memory of a station that did nothing.
// With --writers-only the disk stalls on the file writers' files alone (the
// result pictures then take what the disk gives), to show their share.
//   bench_station_savemode_memory [--width w] [--height h] [--cycles n]
//                                 [--flush-ms ms] [--no-rings] [--writers-only]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <opencv2/core.hpp>

#include "benchscene.h"
#include "camerachannel.h"
#include "cammerwidget.h"
#include "detectioncycle.h"
#include "filereplace.h"
#include "globals.h"
#include "stationbench.h"
#include "wizardpara.h"
#include "zoredavoro.h"

namespace {

constexpr int kCameras = 8;
constexpr double kGoalMiB = 1.2 * 1024.0;
constexpr double kBudgetMiB = 2048.0;
constexpr int kCycleGapMs = 300;  // from one cycle's end to the next one's start

// A value of /proc/self/status in MiB ("VmRSS", "VmHWM"), -1 when unreadable.
double statusMiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2)
                return parts.at(1).toDouble() / 1024.0;
        }
    }
    return -1.0;
}

// Every flush of a whole-file write waits `ms` first, while it is on; with
// `writersOnly` only those of the file writers' files (save-mode frames,
// templates, counts) do, and the result pictures go at the disk's pace.
class SlowDisk : public FileFlush
{
public:
    SlowDisk(int ms, bool writersOnly) : _ms(ms), _writersOnly(writersOnly) { FileFlush::install(this); }
    ~SlowDisk() override { FileFlush::install(nullptr); }
    void off() { _on = false; }
    bool flush(int fd, const QString& path) override
    {
        if (_on && (!_writersOnly || path.contains(QLatin1String("/originalimage/"))
                    || path.contains(QLatin1String("/.template")) || path.contains(QLatin1String("count"))))
            QThread::msleep(unsigned(_ms));
        return FileFlush::flush(fd, path);
    }

private:
    const int _ms;
    const bool _writersOnly;
    std::atomic<bool> _on{true};
};

// The resident memory, sampled every 5 ms on a thread of its own.
class PeakSampler
{
public:
    PeakSampler()
        : _thread([this] {
              while (!_stop) {
                  const double now = statusMiB("VmRSS");
                  double seen = _peak.load();
                  while (now > seen && !_peak.compare_exchange_weak(seen, now)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~PeakSampler() { stop(); }
    double stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        return _peak;
    }

private:
    std::atomic<bool> _stop{false};
    std::atomic<double> _peak{0.0};
    std::thread _thread;
};

// The writers' summaries of drops: the last "N in all" of each writer.
QMutex gLogMutex;
QMap<QString, int> gDropped;
QtMessageHandler gPrevious = nullptr;

void logHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    static const QRegularExpression summary(QStringLiteral("^(.+) dropped, queue full \\(.*, (\\d+) in all$"));
    const QRegularExpressionMatch m = summary.match(text);
    if (m.hasMatch()) {
        QMutexLocker lock(&gLogMutex);
        gDropped[m.captured(1)] = std::max(gDropped.value(m.captured(1)), m.captured(2).toInt());
    }
    if (type >= QtWarningMsg && gPrevious)
        gPrevious(type, context, text);
}

int dropped(const QString& what)
{
    QMutexLocker lock(&gLogMutex);
    return gDropped.value(what);
}

// Lets the event loop run for `ms`, as the station's would between cycles.
void spin(QApplication& app, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        app.processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

int filesIn(const QString& folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    int width = 1280;
    int height = 1024;
    int cycles = 6;
    int flushMs = 1000;
    bool rings = true;
    bool writersOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--width" && i + 1 < argc)
            width = std::atoi(argv[++i]);
        else if (arg == "--height" && i + 1 < argc)
            height = std::atoi(argv[++i]);
        else if (arg == "--cycles" && i + 1 < argc)
            cycles = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--flush-ms" && i + 1 < argc)
            flushMs = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--no-rings")
            rings = false;
        else if (arg == "--writers-only")
            writersOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--width w] [--height h] [--cycles n] [--flush-ms ms] [--no-rings] [--writers-only]\n", argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gPrevious = qInstallMessageHandler(logHandler);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-savemode-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    // The station lives as long as the process: its threads and views end with it.
    static stationbench::CycleStation station;
    QString error;
    if (!station.start(folder.path(), kCameras, width, height, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    ZoReDavoro* window = station.window;
    DetectionCycle& cycle = *window->cycle;
    gpWPara->isSaveMode = 1;
    gpWPara->isUpdateTemp = 1;
    const int detections = gDNum;
    if (detections != 2) {
        std::fprintf(stderr, "machine mode 0 should have 2 detections, has %d\n", detections);
        return 2;
    }
    // Warm-up: frames on every camera, codecs and folders once.
    for (int i = 0; i < 3; ++i) {
        station.triggerAll();
        spin(app, 20);
        station.pass();
    }
    spin(app, 50);
    const double built = statusMiB("VmRSS");

    // Every NG ring slot of every detection, each camera a picture of its own
    // (the noise differs), packed as the cycle has them packed.
    if (rings) {
        std::vector<unsigned char> frame;
        for (int d = 0; d < detections; ++d) {
            for (int slot = 0; slot < CameraChannel::kHistory; ++slot) {
                const cv::Mat base = benchsupport::scene(cv::Size(width, height), true, 7000 + uint64(d * 10 + slot), 1);
                for (int c = 0; c < kCameras; ++c) {
                    cv::Mat noisy = base.clone();
                    cv::Mat noise(base.size(), CV_8UC4);
                    cv::RNG(uint64(100 + c)).fill(noise, cv::RNG::UNIFORM, 0, 3);
                    noisy += noise;
                    frame.assign(noisy.datastart, noisy.dataend);
                    if (!window->cammerWidgets[c]->channel().storeHistory(d, slot, frame.data())) {
                        std::fprintf(stderr, "camera %d kept no NG frame in slot %d of detection %d\n", c, slot, d);
                        return 2;
                    }
                }
                CameraChannel::waitHistoryPacked();
            }
        }
    }
    spin(app, 50);
    const double withRings = statusMiB("VmRSS");
    size_t ringBytes = 0;
    for (int c = 0; c < kCameras; ++c)
        ringBytes += window->cammerWidgets[c]->channel().historyBytes();

    // The cycles, on a disk whose every flush takes flushMs.
    const QString frames = folder.filePath(QStringLiteral("originalimage"));
    const int framesBefore = filesIn(frames);
    PeakSampler sampler;
    SlowDisk disk(flushMs, writersOnly);
    const quint64 runsBefore = cycle.state().runCount;
    int longestGapMs = 0;
    QElapsedTimer cyclesClock;
    cyclesClock.start();
    for (int n = 0; n < cycles; ++n) {
        for (int d = 0; d < detections; ++d) {
            station.triggerAll();
            spin(app, 20);
            QElapsedTimer pass;
            pass.start();
            cycle.post(CycleEvent::ManualTrigger, d);
            station.pass();
            longestGapMs = std::max(longestGapMs, int(pass.elapsed()));
        }
        spin(app, kCycleGapMs);
    }
    const qint64 cyclesMs = cyclesClock.elapsed();
    // The queues drain at the disk's pace for a while: the peak may come yet.
    spin(app, 2 * flushMs);
    disk.off();
    const bool drained = window->waitFileWriters(120000);
    spin(app, 100);
    const double peak = sampler.stop();
    const double highWater = statusMiB("VmHWM");

    // Checks: the cycles ran; every frame is on disk or told as refused; the
    // templates in memory are their files.
    const int posted = cycles * detections * kCameras;
    const int saved = filesIn(frames) - framesBefore;
    const int frameDrops = dropped(QStringLiteral("save-mode frames"));
    const int fileDrops = dropped(QStringLiteral("template and count files"));
    bool ok = drained && cycle.state().runCount - runsBefore >= quint64(cycles * detections);
    if (saved + frameDrops != posted) {
        std::fprintf(stderr, "check failed: %d frames taken, %d on disk, %d told as refused\n", posted, saved,
                     frameDrops);
        ok = false;
    }
    int templatesWritten = 0;
    for (int c = 0; c < kCameras; ++c) {
        const CameraChannel& ch = window->cammerWidgets[c]->channel();
        const QString path = folder.filePath(QStringLiteral("cammer%1%2/template0.bmp").arg(c + 1).arg(detections));
        if (!QFile::exists(path))
            continue;
        ++templatesWritten;
        QImage file(path);
        file = file.convertToFormat(QImage::Format_RGB32);
        std::vector<unsigned char> held(size_t(ch.frameBytes));
        if (file.size() != QSize(width, height) || !ch.templateFrame(detections - 1, 0, held.data())
            || std::memcmp(file.constScanLine(height / 2), held.data() + size_t(height / 2) * size_t(width) * 4,
                           size_t(width) * 3)
                   != 0) {
            std::fprintf(stderr, "check failed: camera %d holds another template 0 than its file\n", c + 1);
            ok = false;
        }
    }
    if (templatesWritten == 0) {
        std::fprintf(stderr, "check failed: no template update reached the disk\n");
        ok = false;
    }

    std::printf("station: %d simulated %dx%d colour cameras, machine mode 0, save mode and template update on,"
                " %s, every flush%s %d ms\n",
                kCameras, width, height, rings ? "every NG ring slot filled" : "NG rings empty",
                writersOnly ? " of the file writers' files" : "", flushMs);
    std::printf("resident once built:            %8.1f MiB\n", built);
    std::printf("resident with the NG rings:     %8.1f MiB  (rings %.1f MiB packed)\n", withRings,
                double(ringBytes) / (1024.0 * 1024.0));
    std::printf("peak resident, %d cycles:        %8.1f MiB  (goal %.0f MiB: %s; budget %.0f MiB: %s)\n", cycles, peak,
                kGoalMiB, peak <= kGoalMiB ? "met" : "missed", kBudgetMiB, peak < kBudgetMiB ? "within" : "OVER");
    std::printf("of which above the rings:       %8.1f MiB\n", peak - withRings);
    std::printf("process high-water mark:        %8.1f MiB  (start-up and ring filling included)\n", highWater);
    std::printf("frames: %d taken, %d on disk, %d refused; template files: %d of %d cameras, %d jobs refused\n",
                posted, saved, frameDrops, templatesWritten, kCameras, fileDrops);
    std::printf("cycles took %lld ms; longest pass with a manual trigger (8 cameras measured, the frames, templates"
                " and result pictures handed on) %d ms\n",
                static_cast<long long>(cyclesMs), longestGapMs);
    std::fflush(stdout);
    // The station never ends its window; neither does the bench.
    std::_Exit(!ok ? 1 : (peak < kBudgetMiB ? 0 : 1));
}
