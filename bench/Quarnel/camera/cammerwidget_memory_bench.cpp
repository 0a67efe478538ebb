// Resident memory of a full station's camera views: 8 colour cameras of
// 1280x1024 from the simulated plug-in, machine mode 0, 10 templates per
// detection loaded from files. Every template file and every NG frame is a
// picture of its own, a mould-like scene with sigma 2 sensor noise as a real
// camera gives it, so nothing packs to almost nothing. The budget is 2 GB
// resident; the goals are 700 MiB once built and 1.2 GiB with every NG ring
// slot used. The bench checks that every view opened, loaded all its
// templates, shows frames, gives back the templates it shows and the
// 8-bit images it measures with, and every NG frame it kept, bit for bit, so
// it cannot report the memory of views that did nothing. It also times what
// keeping an NG frame costs the cycle thread and what its packing costs the
// worker.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <opencv2/core.hpp>

#include "benchscene.h"
#include "bmpfile.h"
#include "cameramanager.h"
#include "cammerwidget.h"
#include "filereplace.h"
#include "framepack.h"
#include "globals.h"
#include "miscfunc.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "wizardpara.h"

namespace {

constexpr int kCameras = 8;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kTemplates = 10;
constexpr double kBudgetMiB = 2048.0;
constexpr double kBuiltGoalMiB = 700.0;
constexpr double kFullRingsGoalMiB = 1.2 * 1024.0;
constexpr int kFramesPerView = 3;

// VmRSS of this process in MiB, -1 when unreadable.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2)
                return parts.at(1).toDouble() / 1024.0;
        }
    }
    return -1.0;
}

bool writeConfig(const QString& folder)
{
    QJsonArray cameras;
    for (int c = 0; c < kCameras; ++c)
        cameras.append(QJsonObject{{"sn", QStringLiteral("BENCHCAM%1").arg(c, 4, 10, QLatin1Char('0'))},
                                   {"remark", "RGBCamera"},
                                   {"color", true},
                                   {"width", kWidth},
                                   {"height", kHeight},
                                   {"fps", 0}});
    QFile file(folder + QStringLiteral("/simcameras.json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{"type", 0}, {"cameras", cameras}}).toJson());
    qputenv("QUARNEL_SIM_CAMERA_CONFIG", file.fileName().toUtf8());
    return true;
}

// The picture of one template slot or NG ring slot, as a camera frame
// (bits 16-23 red, 8-15 green, 0-7 blue, the fourth byte opaque): its own
// parts and its own sensor noise for every seed.
void picture(uint64_t seed, std::vector<unsigned char>& frame)
{
    const cv::Mat scene = benchsupport::scene(cv::Size(kWidth, kHeight), true, seed, int(seed % 1000003));
    frame.assign(scene.datastart, scene.dataend);
}

uint64_t templateSeed(int camera, int detect, int slot)
{
    return 1000 + uint64_t((camera * 8 + detect) * 100 + slot);
}

uint64_t ringSeed(int camera, int detect, int slot)
{
    return 500000 + uint64_t((camera * 8 + detect) * 100 + slot);
}

// Template files need not reach the disk for the bench: no flush.
class NoFlush : public FileFlush
{
public:
    bool flush(int, const QString&) override { return true; }
};

// Every template slot of every camera and detection, each a picture of its
// own, written as the station writes templates.
bool writeTemplates(const QString& folder, int detections)
{
    NoFlush noFlush;
    FileFlush::install(&noFlush);
    bool ok = true;
    std::vector<unsigned char> frame;
    for (int c = 0; c < kCameras && ok; ++c) {
        for (int d = 0; d < detections && ok; ++d) {
            const QString dir = folder + QStringLiteral("/cammer%1%2").arg(c + 1).arg(d + 1);
            ok = QDir().mkpath(dir);
            for (int t = 0; t < kTemplates && ok; ++t) {
                picture(templateSeed(c, d, t), frame);
                const QImage image(frame.data(), kWidth, kHeight, kWidth * 4, QImage::Format_RGB32);
                ok = writeBmpWhole(image, dir + QStringLiteral("/template%1.bmp").arg(t));
            }
        }
    }
    FileFlush::install(nullptr);
    return ok;
}

// The templates a screen shows and the 8-bit images the detection reads are
// the pictures written, for one slot of each camera and detection.
bool templatesExact(const std::vector<CammerWidget*>& views, int detections)
{
    std::vector<unsigned char> expected;
    std::vector<unsigned char> shown;
    std::vector<unsigned char> grey(size_t(kWidth) * size_t(kHeight));
    for (size_t c = 0; c < views.size(); ++c) {
        CammerWidget* view = views[c];
        shown.resize(size_t(view->channel().frameBytes));
        for (int d = 0; d < detections; ++d) {
            const int t = (int(c) + d) % kTemplates;
            picture(templateSeed(int(c), d, t), expected);
            if (!view->channel().templateFrame(d, t, shown.data()) || shown != expected)
                return false;
            if (gisGrayHue)
                RGBA2Gray(grey.data(), reinterpret_cast<int*>(expected.data()), kWidth, kHeight);
            else
                RGBA2Hue(grey.data(), reinterpret_cast<int*>(expected.data()), kWidth, kHeight);
            const unsigned char* image = view->channel().templateBuf[d][size_t(t)].detectImage();
            if (!image || std::memcmp(image, grey.data(), grey.size()) != 0)
                return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-view-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    QDir::setCurrent(folder.path());
    PlatformPaths::setProgramDir(folder.path());
    if (!QFile::link(QStringLiteral(QUARNEL_BUILD_DIR "/Plugins"), folder.path() + QStringLiteral("/Plugins"))) {
        std::fprintf(stderr, "cannot link the plug-in folder\n");
        return 2;
    }

    // Machine mode 0 and 10 template slots per detection, as the main window sets them.
    WizardPara live;
    WizardPara bak;
    live.sysFun = 0;
    live.numTemp = kTemplates;
    for (int c = 0; c < kCameras; ++c) {
        live.isColors[c] = 1;
        live.isCameraEnable[c] = 1;
    }
    live.CheckParamRange();
    gpWPara = &live;
    gpWParaBak = &bak;
    gTempNum = live.numTemp;
    gShowW = 1920;
    gShowH = 1080;
    gSource = -1;
    const int detections = gDNum;

    auto* parameters = new ParameterManager();
    ParameterManager::instance = parameters;
    parameters->dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    parameters->dbIn.setDatabaseName(folder.filePath(QStringLiteral("PARAM.db")));
    if (!parameters->dbIn.open() || !writeConfig(folder.path()) || !writeTemplates(folder.path(), detections)) {
        std::fprintf(stderr, "cannot prepare the program folder\n");
        return 2;
    }
    CameraManager::instance()->loadPlugins();
    QWidget window;

    // Warm-up: plug-in, image codec and database paths once, then dropped.
    {
        cameraInfo info;
        info.iid = QStringLiteral("com.vensk.quarnel.camerainterface.Simulated");
        info.remark = QStringLiteral("RGBCamera");
        qstrcpy(info.sn, "BENCHCAM0000");
        std::unique_ptr<CammerWidget> warm(new CammerWidget(&window, 0, info));
        if (!warm->cameraOpened) {
            std::fprintf(stderr, "the simulated camera did not open (plug-in built?)\n");
            return 2;
        }
    }

    const double before = residentMiB();
    std::vector<CammerWidget*> views;
    for (int c = 0; c < kCameras; ++c) {
        cameraInfo info;
        info.iid = QStringLiteral("com.vensk.quarnel.camerainterface.Simulated");
        info.remark = QStringLiteral("RGBCamera");
        qstrcpy(info.sn, QStringLiteral("BENCHCAM%1").arg(c, 4, 10, QLatin1Char('0')).toUtf8().constData());
        views.push_back(new CammerWidget(&window, c, info));
    }
    const double built = residentMiB();

    // A few passes of the cycle, so the frame buffers are in use as on a station.
    int shown = 0;
    for (int pass = 0; pass < kFramesPerView; ++pass) {
        for (CammerWidget* view : views) {
            view->ManualUpdateImage();
            shown += view->UpdateImage() ? 1 : 0;
        }
    }
    const double running = residentMiB();

    bool ok = true;
    // The worst a station reaches later: every NG ring slot of every detection
    // used, cycle by cycle with every camera NG in each. Each slot gets a
    // picture of its own, handed over as the cycle does; the worker packs it
    // before the next cycle comes.
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<unsigned char>> frames(views.size());
    double cycleSeconds = 0.0;
    double packSeconds = 0.0;
    int stored = 0;
    for (int d = 0; d < detections; ++d) {
        for (int slot = 0; slot < CammerWidget::kHistory; ++slot) {
            for (size_t c = 0; c < views.size(); ++c)
                picture(ringSeed(int(c), d, slot), frames[c]);
            const Clock::time_point cycle = Clock::now();
            for (size_t c = 0; c < views.size(); ++c) {
                const Clock::time_point t0 = Clock::now();
                stored += views[c]->channel().storeHistory(d, slot, frames[c].data()) ? 1 : 0;
                cycleSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
            }
            CameraChannel::waitHistoryPacked();
            packSeconds += std::chrono::duration<double>(Clock::now() - cycle).count();
        }
    }
    // Baseline: the plain copy of a frame into a buffer of its own that the
    // unpacked ring made at each NG.
    double copySeconds = 0.0;
    {
        std::vector<unsigned char> target(frames.front().size());
        for (int i = 0; i < stored; ++i) {
            const std::vector<unsigned char>& source = frames[size_t(i) % frames.size()];
            const Clock::time_point t0 = Clock::now();
            std::memcpy(target.data(), source.data(), target.size());
            copySeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        ok = ok && target == frames[size_t(stored - 1) % frames.size()];
    }
    // Packing one such picture, alone.
    double packMs = 0.0;
    {
        const std::vector<unsigned char>& noisy = frames.front();
        PackedFrame packed;
        std::vector<double> times;
        for (int round = 0; round < 7; ++round) {
            const Clock::time_point t0 = Clock::now();
            ok = ok && packed.pack(noisy.data(), kWidth, kHeight, 4);
            times.push_back(1000.0 * std::chrono::duration<double>(Clock::now() - t0).count());
        }
        std::sort(times.begin(), times.end());
        packMs = times[times.size() / 2];
    }
    frames.clear();
    frames.shrink_to_fit();
    const double fullRings = residentMiB();

    // Every kept frame comes back bit for bit.
    bool ringsExact = stored == kCameras * detections * CammerWidget::kHistory;
    qint64 ringBytes = 0;
    {
        std::vector<unsigned char> expected;
        std::vector<unsigned char> back;
        for (size_t c = 0; c < views.size(); ++c) {
            CammerWidget* view = views[c];
            ringBytes += qint64(view->channel().historyBytes());
            back.resize(size_t(view->channel().frameBytes));
            for (int d = 0; d < detections && ringsExact; ++d) {
                for (int slot = 0; slot < CammerWidget::kHistory && ringsExact; ++slot) {
                    picture(ringSeed(int(c), d, slot), expected);
                    ringsExact = view->channel().historyFrame(d, slot, back.data()) && back == expected;
                }
            }
        }
    }
    const double rawRingBytes = double(stored) * double(views.empty() ? 0 : views.front()->channel().frameBytes);
    const double ringShare = rawRingBytes > 0 ? 100.0 * double(ringBytes) / rawRingBytes : 0.0;
    const bool templatesShown = templatesExact(views, detections);

    qint64 templateBytes = 0;
    for (CammerWidget* view : views) {
        ok = ok && view->cameraOpened && view->channel().colorMode && view->channel().imageWidth == kWidth
             && view->channel().imageHeight == kHeight;
        for (int d = 0; d < detections; ++d) {
            ok = ok && view->channel().templateCount[d] == kTemplates;
            for (const TemplateFrame& t : view->channel().templateBuf[d])
                templateBytes += qint64(t.residentBytes());
        }
    }
    ok = ok && shown == kCameras * kFramesPerView;

    std::printf("camera views: %d x %dx%d colour, machine mode 0, %d detections, %d templates each\n", kCameras,
                kWidth, kHeight, detections, kTemplates);
    std::printf("resident before the views:   %8.1f MiB\n", before);
    std::printf("resident after building:     %8.1f MiB  (goal %.0f MiB: %s)\n", built, kBuiltGoalMiB,
                built <= kBuiltGoalMiB ? "met" : "missed");
    std::printf("resident after %d frames:     %8.1f MiB  (budget %.0f MiB: %s)\n", kFramesPerView, running,
                kBudgetMiB, running < kBudgetMiB ? "within" : "OVER");
    std::printf("of which templates:          %8.1f MiB\n", double(templateBytes) / (1024.0 * 1024.0));
    std::printf("with every NG ring slot used: %7.1f MiB  (budget %.0f MiB: %s; goal %.0f MiB: %s)\n", fullRings,
                kBudgetMiB, fullRings < kBudgetMiB ? "within" : "OVER", kFullRingsGoalMiB,
                fullRings <= kFullRingsGoalMiB ? "met" : "missed");
    std::printf("of which NG rings:           %8.1f MiB packed (%.1f MiB as frames): %.1f %% of their bytes\n",
                double(ringBytes) / (1024.0 * 1024.0), rawRingBytes / (1024.0 * 1024.0), ringShare);
    std::printf("NG frame kept, cycle thread: %8.2f ms a frame (after the outputs; packing runs on a worker;"
                " a plain frame copy %.2f ms)\n",
                stored > 0 ? 1000.0 * cycleSeconds / stored : 0.0, stored > 0 ? 1000.0 * copySeconds / stored : 0.0);
    std::printf("NG frame packing, worker:    %8.2f ms a frame (%d frames, cycles of one a camera; %.2f ms alone,"
                " median of 7)\n",
                stored > 0 ? 1000.0 * packSeconds / stored : 0.0, stored, packMs);
    if (!templatesShown) {
        std::fprintf(stderr, "check failed: a template shown or measured was not the picture written\n");
        return 1;
    }
    if (!ringsExact) {
        std::fprintf(stderr, "check failed: an NG ring slot did not give back its frame bit for bit\n");
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "check failed: a view did not open, load its templates or show frames\n");
        return 1;
    }
    return running < kBudgetMiB ? 0 : 1;
}
