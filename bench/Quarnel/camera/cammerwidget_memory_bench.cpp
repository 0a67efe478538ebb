// Resident memory of a full station's camera views: 8 colour cameras of
// 1280x1024 from the simulated plug-in, machine mode 0, 10 templates per
// detection loaded from files. The budget is 2 GB resident. The bench checks
// that every view opened, loaded all its templates and shows frames, so it
// cannot report the memory of views that did nothing.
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

#include "cameramanager.h"
#include "cammerwidget.h"
#include "globals.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "wizardpara.h"

namespace {

constexpr int kCameras = 8;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kTemplates = 10;
constexpr double kBudgetMiB = 2048.0;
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

// One 32-bit template picture, linked into every template slot of every
// camera and detection (the files cost disk only once).
bool writeTemplates(const QString& folder, int detections)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF));
    const QString source = folder + QStringLiteral("/template-source.bmp");
    if (!picture.save(source))
        return false;
    for (int c = 1; c <= kCameras; ++c) {
        for (int d = 1; d <= detections; ++d) {
            const QString dir = folder + QStringLiteral("/cammer%1%2").arg(c).arg(d);
            if (!QDir().mkpath(dir))
                return false;
            for (int t = 0; t < kTemplates; ++t)
                if (!QFile::link(source, dir + QStringLiteral("/template%1.bmp").arg(t)))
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

    // The worst a station reaches later: every NG ring slot of every detection used.
    for (CammerWidget* view : views)
        for (int d = 0; d < detections; ++d)
            for (int slot = 0; slot < CammerWidget::kHistory; ++slot)
                std::memcpy(view->historySlot(d, slot), view->detectBuffer.data(), size_t(view->frameBytes));
    const double fullRings = residentMiB();

    bool ok = true;
    qint64 templateBytes = 0;
    for (CammerWidget* view : views) {
        ok = ok && view->cameraOpened && view->colorMode && view->imageWidth == kWidth
             && view->imageHeight == kHeight;
        for (int d = 0; d < detections; ++d) {
            ok = ok && view->templateCount[d] == kTemplates;
            for (const std::vector<unsigned char>& t : view->templateBuf[d])
                templateBytes += qint64(t.size());
        }
    }
    ok = ok && shown == kCameras * kFramesPerView;

    std::printf("camera views: %d x %dx%d colour, machine mode 0, %d detections, %d templates each\n", kCameras,
                kWidth, kHeight, detections, kTemplates);
    std::printf("resident before the views:   %8.1f MiB\n", before);
    std::printf("resident after building:     %8.1f MiB\n", built);
    std::printf("resident after %d frames:     %8.1f MiB  (budget %.0f MiB: %s)\n", kFramesPerView, running,
                kBudgetMiB, running < kBudgetMiB ? "within" : "OVER");
    std::printf("of which templates:          %8.1f MiB\n", double(templateBytes) / (1024.0 * 1024.0));
    std::printf("with every NG ring slot used: %7.1f MiB  (budget %.0f MiB: %s)\n", fullRings, kBudgetMiB,
                fullRings < kBudgetMiB ? "within" : "OVER");
    if (!ok) {
        std::fprintf(stderr, "check failed: a view did not open, load its templates or show frames\n");
        return 1;
    }
    return running < kBudgetMiB ? 0 : 1;
}
