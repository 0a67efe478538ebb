// Saving the ROI edits (DrawROIWidget::SlotSaveData) on the real main window
// with 8 simulated 1280x1024 colour cameras, each with 20 ROIs in every one of
// the 8 detections, machine mode 0 (both detections in use), the question
// answered yes and the records queued to a real "RECORD.db":
// - nothing changed: eight whole-store comparisons, no question;
// - one ROI of one camera changed: comparison, one record, the store copied
//   and written to "PARAM.db", position shapes rebuilt and the camera
//   retrained.
// Goal: under 100 ms each. The bench checks that the changed case saved and
// the unchanged one did not, so it cannot time a no-op.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include "camerachannel.h"
#include "cameramanager.h"
#include "cameraviewcontrol.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "drawroiwidget.h"
#include "editorwindowapi.h"
#include "globals.h"
#include "maininit.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "stationbench.h"
#include "stationsettings.h"
#include "timingreporter.h"
#include "wizardpara.h"
#include "detectioncycle.h"
#include "zoredavoro.h"

namespace {

// Matches the cameras listed in the simulator config; main checks it against numCamera.
constexpr int kCameras = 8;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kRoisPerDetection = 20;
constexpr double kGoalMs = 100.0;
// Only this camera's editor copy is edited, in the changed case and in the warm-up.
constexpr int kChangedCamera = 3;

QString serial(int c)
{
    // For example c = 3 gives BENCHSAVE0003; the same names go into the camera order file.
    return QStringLiteral("BENCHSAVE%1").arg(c, 4, 10, QLatin1Char('0'));
}

// Every question answered yes, every message confirmed.
class YesPrompts : public PromptHook
{
public:
    // Counts every prompt and answers 1 with an empty text; main compares the count with the
    // changed saves.
    PromptAnswer prompt(const PromptRequest&) override
    {
        ++asked;
        return PromptAnswer{1, QString()};
    }
    int asked = 0;
};

// Writes the cameras' frame and config, empty parameter tables and the camera order; false on any
// failed write. The config's environment variable is set here, before main builds the camera
// manager.
bool prepareFolder(const QString& folder)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, ((x ^ y) * 5) & 0xFF));
    if (!picture.save(folder + QStringLiteral("/frame.png")))
        return false;
    QJsonArray cameras;
    for (int c = 0; c < kCameras; ++c)
        cameras.append(QJsonObject{{"sn", serial(c)},
                                   {"remark", "RGBCamera"},
                                   {"color", true},
                                   {"width", kWidth},
                                   {"height", kHeight},
                                   {"fps", 0},
                                   {"images", QJsonArray{"frame.png"}}});
    QFile config(folder + QStringLiteral("/simcameras.json"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QJsonDocument(QJsonObject{{"type", 1}, {"cameras", cameras}}).toJson());
    config.close();
    qputenv("QUARNEL_SIM_CAMERA_CONFIG", config.fileName().toUtf8());

    {
        // The tables of a shipped "PARAM.db"; the manager fills the rows.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-param"));
        db.setDatabaseName(folder + QStringLiteral("/PARAM.db"));
        bool ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec("CREATE TABLE IF NOT EXISTS sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)");
        ok = ok && q.exec("CREATE TABLE IF NOT EXISTS cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)");
        db.close();
        if (!ok)
            return false;
    }
    // The query and the handle have gone out of scope, so the connection is no longer in use when
    // removed.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-param"));

    QStringList serials;
    for (int c = 0; c < kCameras; ++c)
        serials << serial(c);
    return stationbench::writeCameraOrder(folder, serials);
}

// 20 defect rectangles in a 5 x 4 grid over the image, in every detection of
// the saved store, with their masks; then the editor's entry copy.
void teach(CameraChannel& channel)
{
    CammerSingleton& s = *channel.pSingleton;
    // 1280 / 5 and 1024 / 4 are both 256; each ROI is its cell inset by 20 px, 216 x 216. ROI 7 is
    // column 2, row 1, at (532, 276) in the image.
    const int cellW = kWidth / 5;
    const int cellH = kHeight / 4;
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        for (int n = 0; n < kRoisPerDetection; ++n) {
            const QRect image(QPoint((n % 5) * cellW + 20, (n / 5) * cellH + 20), QSize(cellW - 40, cellH - 40));
            // Screen coordinates: the image at the view's full scale.
            const QRect screen(QPoint(int(image.left() * channel.fullScaleX), int(image.top() * channel.fullScaleY)),
                               QPoint(int(image.right() * channel.fullScaleX), int(image.bottom() * channel.fullScaleY)));
            // Reset first, so nothing of an earlier teaching stays on the rectangle.
            s.rects[d][n] = ClustomRect();
            s.rects[d][n].rect = screen;
            s.rects[d][n].setShowA(channel.fullScaleX, channel.fullScaleY);
            s.rects[d][n].setImageRect();
            channel.roiMask[d][n] = s.rects[d][n].UpdateMask();
            s.roiType[d][n] = CammerSingleton::kRoiRect;
            s.funcIndex[d][n] = 0;
            // 20 + n gives ROI 7 the value 27, which every edit in the benchmark differs from.
            s.funcParam1[d][n] = 20 + n;
            s.funcParam2[d][n] = 30;
            s.funcParam3[d][n] = 5;
        }
        s.roiCount[d] = kRoisPerDetection;
    }
    // Written to the database first, then copied into the editor's copy, so the two agree and an
    // unedited save finds nothing changed.
    s.SaveDatatoDB();
    *channel.pSingletonBak = s;
    // Uses gDNum, which main sets to 2 before teaching.
    channel.BackMask(gDNum);
}

DrawROIWidget* gPage = nullptr;
EditorWindowApi* gApi = nullptr;
YesPrompts gPrompts;
// Indexed by changeOne: 0 for the unchanged case, 1 for the changed one.
long gSaved[2] = {};
long gRuns[2] = {};

void BM_SaveData(benchmark::State& state, bool changeOne)
{
    CameraChannel* changed = gApi->cameraChannel(kChangedCamera);
    // Alternates 40 and 41 through both cases and every run the library makes, so each edit
    // differs from what the previous save stored, beginning after the warm-up's 39.
    static int value = 0;  // across the runs, so every change differs from the last save
    for (auto _ : state) {
        if (changeOne)
            changed->pSingletonBak->funcParam1[1][7] = 40 + (value++ % 2);  // differs from the saved 27
        // Manual time: only SlotSaveData is timed, not the edit before it.
        const auto start = std::chrono::steady_clock::now();
        const bool saved = gPage->SlotSaveData();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Counted per case, so main can check that the unchanged case never saved and the changed
        // one always did.
        gSaved[changeOne] += saved ? 1 : 0;
        ++gRuns[changeOne];
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Both variables are read when QApplication is built, so they are set before it; values
    // already set are kept.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    QApplication app(argc, argv);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-savedata-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    QDir::setCurrent(folder.path());
    PlatformPaths::setProgramDir(folder.path());
    if (!QFile::link(QStringLiteral(QUARNEL_BUILD_DIR "/Plugins"), folder.filePath(QStringLiteral("Plugins")))
        || !prepareFolder(folder.path())) {
        std::fprintf(stderr, "cannot prepare the program folder\n");
        return 2;
    }
    StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice),
                               folder.filePath(QStringLiteral("no-board/ttyS%1")));

    main_init();
    gLan = 0;
    auto* parameters = new ParameterManager();
    ParameterManager::instance = parameters;
    parameters->init();
    parameters->start();

    WizardPara live;
    WizardPara bak;
    // Both copies get the same mode and every camera enabled in colour.
    for (WizardPara* para : {&live, &bak}) {
        para->sysFun = 0;
        para->sysFunNext = 0;
        para->isUse0 = 1;
        for (int c = 0; c < kCameras; ++c) {
            para->isColors[c] = 1;
            para->isCameraEnable[c] = 1;
        }
    }
    live.CheckParamRange();
    live.detectUsed[0] = 1;
    live.detectUsed[1] = 1;
    gpWPara = &live;
    gpWParaBak = &bak;
    // Locals whose addresses go into the globals; they live until the process exits.
    QMutex ioMutex;
    QMutex saveFailMutex;
    pMutexIO = &ioMutex;
    pMutexSaveFail = &saveFailMutex;
    gfLED = -1;
    gSource = -1;
    // Installed before the window is built, so prompts during start-up are answered too; the count
    // is reset before the runs.
    PromptHook::install(&gPrompts);

    auto* manager = new CameraManager;
    CameraManager::_instance = manager;
    manager->init();
    auto* window = new ZoReDavoro(nullptr);
    window->show();
    app.processEvents();
    // With the run timer stopped, its timed passes do not run between or during the saves.
    window->cycle->state().runTimer->stop();
    gApi = EditorWindowApi::instance();

    bool ready = numCamera == kCameras && gApi;
    for (int c = 0; ready && c < kCameras; ++c) {
        const CameraViewControl* view = gApi->cameraView(c);
        const CameraChannel* channel = gApi->cameraChannel(c);
        ready = view && view->cameraUsable() && channel && channel->imageWidth == kWidth
                && channel->imageHeight == kHeight && gApi->recognition(c);
    }
    if (!ready) {
        std::fprintf(stderr, "expected %d open cameras of %dx%d, got %d (sim_camera_plugin built?)\n", kCameras, kWidth,
                     kHeight, numCamera);
        return 2;
    }
    gDNum = 2;
    for (int c = 0; c < kCameras; ++c) {
        teach(*gApi->cameraChannel(c));
        CammerRecong* engine = gApi->recognition(c);
        // Shapes and training for the two detections in use, from the store teach just saved.
        for (int d = 0; d < gDNum; ++d) {
            engine->CreateShape(d);
            engine->VarTrain(d);
        }
    }
    gPage = new DrawROIWidget(gApi);
    gPage->hide();
    app.processEvents();

    // Warm-up: one save of a change, outside the figures.
    gApi->cameraChannel(kChangedCamera)->pSingletonBak->funcParam1[1][7] = 39;
    if (!gPage->SlotSaveData()) {
        std::fprintf(stderr, "the warm-up save did not save\n");
        return 1;
    }

    const char* const names[2] = {"SlotSaveData/8_cameras_x_20_rois/nothing_changed",
                                  "SlotSaveData/8_cameras_x_20_rois/one_roi_changed"};
    // The unchanged case is registered first and so runs first; each passes changeOne as its extra
    // argument.
    for (int which = 0; which < 2; ++which)
        benchmark::RegisterBenchmark(names[which], BM_SaveData, which == 1)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    gPrompts.asked = 0;  // the window's start-up may have asked its own
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Also requires exactly one prompt per changed save, so the unchanged saves asked nothing.
    const bool ok = gRuns[0] > 0 && gRuns[1] > 0 && gSaved[0] == 0 && gSaved[1] == gRuns[1]
                    && gPrompts.asked == int(gRuns[1]);
    std::printf("\nSlotSaveData, %d simulated %dx%d colour cameras, %d ROIs in each of 8 detections, 2 in use\n",
                kCameras, kWidth, kHeight, kRoisPerDetection);
    for (int which = 0; which < 2; ++which) {
        const double ms = reporter.time(std::string(names[which]) + "/manual_time");
        std::printf("%-52s %9.3f ms per save (goal < %.0f ms: %s)\n", names[which], ms, kGoalMs,
                    ms >= 0 && ms < kGoalMs ? "met" : "missed");
    }
    if (!ok) {
        std::fprintf(stderr,
                     "the unchanged saves saved, or the changed ones did not save or ask (runs %ld/%ld, saved %ld/%ld, "
                     "asked %d)\n",
                     gRuns[0], gRuns[1], gSaved[0], gSaved[1], gPrompts.asked);
        return 1;
    }
    // _Exit runs no destructors and flushes no streams, so standard output is flushed by hand
    // first.
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0);
}
