// The ROI editor's NG picture records with 20 000 result pictures in the
// folder: choosing the source lists them newest first and loads the newest
// (a 1280x1024 JPEG). Goal: under 0.5 s. Baseline: the same folder listed
// unsorted, the least any listing costs; QDir's own time sort for comparison. The folder is in the file system
// cache throughout (it has just been written); the first choice, which also
// loads the JPEG reader, is timed on its own before the runs.
#include <cstdio>
#include <memory>

#include <sys/time.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include "drawroiwidget.h"
#include "fakewindow.h"
#include "globals.h"
#include "maininit.h"
#include "platformpaths.h"
#include "timingreporter.h"
#include "wizardpara.h"

namespace {

constexpr int kPictures = 20000;
constexpr double kGoalSeconds = 0.5;

QString gFolder;
DrawROIWidget* gPage = nullptr;
qntest::FakeMainWindow* gWindow = nullptr;

// 20 000 pictures one second apart; the newest a full-size result picture,
// the others small ones (only the newest is loaded).
bool makePictures(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::darkGray);
    QImage large(1280, 1024, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
    const qint64 start = QDateTime::currentSecsSinceEpoch() - kPictures;
    for (int n = 0; n < kPictures; ++n) {
        const QString path = QStringLiteral("%1/2026-12-01 %2.jpg").arg(folder).arg(n, 5, 10, QLatin1Char('0'));
        if (!(n == kPictures - 1 ? large : small).save(path, "JPG"))
            return false;
        // Names and times disagree in order, so sorting by name would not do.
        const timeval times[2] = {{time_t(start + (n * 7919) % kPictures), 0},
                                  {time_t(start + (n * 7919) % kPictures), 0}};
        if (utimes(QFile::encodeName(path).constData(), times) != 0)
            return false;
    }
    // The full-size one is the newest.
    const QString newest = QStringLiteral("%1/2026-12-01 %2.jpg").arg(folder).arg(kPictures - 1, 5, 10, QLatin1Char('0'));
    const timeval now[2] = {{time_t(start + kPictures), 0}, {time_t(start + kPictures), 0}};
    return utimes(QFile::encodeName(newest).constData(), now) == 0;
}

bool chooseNgPictures()
{
    gPage->SlotChangeSource(4);
    return gPage->picCount() == kPictures && gPage->picImage().width() == 1280;
}

void BM_NgPicturesNewestFirstAndLoaded(benchmark::State& state)
{
    for (auto _ : state) {
        if (!chooseNgPictures()) {
            state.SkipWithError("pictures not listed or not loaded");
            return;
        }
    }
    state.counters["pictures"] = gPage->picCount();
}

void BM_FolderListedUnsorted(benchmark::State& state)
{
    int count = 0;
    for (auto _ : state) {
        const QStringList list = QDir(gFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::NoSymLinks,
                                                         QDir::Unsorted);
        count = list.size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["pictures"] = count;
}

// For comparison: QDir's own sort by time, which converts both times to
// local time at every comparison.
void BM_FolderListedByQDirTimeSort(benchmark::State& state)
{
    int count = 0;
    for (auto _ : state) {
        const QStringList list =
            QDir(gFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
        count = list.size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["pictures"] = count;
}

}  // namespace

BENCHMARK(BM_NgPicturesNewestFirstAndLoaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FolderListedUnsorted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FolderListedByQDirTimeSort)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-pictures-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    QDir::setCurrent(folder.path());
    PlatformPaths::setProgramDir(folder.path());
    main_init();
    gLan = 0;
    WizardPara live;
    WizardPara bak;
    gpWPara = &live;
    gpWParaBak = &bak;
    numCamera = 1;
    gDNum = 2;
    gTempNum = 3;

    gFolder = folder.filePath(QStringLiteral("NG/cammer11"));
    std::fprintf(stderr, "writing %d pictures...\n", kPictures);
    if (!makePictures(gFolder)) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 2;
    }

    auto window = std::make_unique<qntest::FakeMainWindow>();
    window->setResultDir(0, 0, 0, gFolder);
    window->setCurCamera(0);
    gWindow = window.get();
    gPage = new DrawROIWidget(window.get());

    QElapsedTimer cold;
    cold.start();
    const bool ok = chooseNgPictures();
    const double coldSeconds = cold.nsecsElapsed() / 1e9;
    if (!ok) {
        std::fprintf(stderr, "the page did not list and load the pictures\n");
        return 1;
    }
    std::printf("first choice (folder just written): %.1f ms\n", coldSeconds * 1e3);

    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double listed = reporter.time("BM_NgPicturesNewestFirstAndLoaded");
    const double baseline = reporter.time("BM_FolderListedUnsorted");
    if (listed > 0 && baseline > 0) {
        std::printf("newest first and loaded: %.1f ms (goal under %.0f ms): %s; %.2fx the unsorted listing (%.1f ms)\n",
                    listed, kGoalSeconds * 1e3, listed < kGoalSeconds * 1e3 ? "met" : "MISSED", listed / baseline,
                    baseline);
    }
    gPage = nullptr;
    window.reset();
    return 0;
}
