// Start-up of the station program. The steps run on the main thread in a
// fixed order; the services made here live until the process ends.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QTextCodec>
#include <QtCore/QVector>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>

#include <opencv2/core.hpp>

#include "globals.h"
#include "hwaccess.h"
#include "languagemanager.h"
#include "logmanager.h"
#include "maininit.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "stationsettings.h"
#include "stationshutdown.h"

namespace {

constexpr const char* kVersion = "18.0.2.9";

// Desk mode reads device and system files from a stand-in root, so the
// station never touches this machine's disks, clock or network.
void prepareDeskRoot(const QString& root)
{
    QDir dir(root);
    const QStringList folders = {
        QStringLiteral("dev/disk/by-uuid"), QStringLiteral("dev/disk/by-path"),
        QStringLiteral("sys/class/backlight/intel_backlight"), QStringLiteral("proc"),
        QStringLiteral("run/udev/data"), QStringLiteral("etc"), QStringLiteral("mnt"),
        QStringLiteral("mnt0"), QStringLiteral("mnt1"), QStringLiteral("mnt2"),
        QStringLiteral("mnt3")};
    for (const QString& f : folders)
        dir.mkpath(f);
    const QString cpuinfo = dir.filePath(QStringLiteral("proc/cpuinfo"));
    if (!QFile::exists(cpuinfo))
        QFile::copy(QStringLiteral("/proc/cpuinfo"), cpuinfo);
}

void chooseMode()
{
    const QString programDir = QDir::currentPath();
    PlatformPaths::setProgramDir(programDir);
    const StationSettings settings;
    settings.ensureFile();
    const bool station = settings.isStationMode(programDir);
    PlatformMode::setStationMode(station);
    if (station) {
        PlatformPaths::setRoot(QStringLiteral("/"));
        return;
    }
    const QString root = settings.deskRoot(programDir);
    prepareDeskRoot(root);
    PlatformPaths::setRoot(root);
}

void registerMetaTypes()
{
    qRegisterMetaType<QPair<QString, QString>>("QPair<QString, QString>");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<QVector<float>>("QVector<float>");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<QVector<QRect>>("QVector<QRect>");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<QMap<QString, QList<QPointF>>>("QMap< QString,QList<QPointF>>");
}

}  // namespace

int main(int argc, char** argv)
{
    registerMetaTypes();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    chooseMode();

    HwAccess::instance().requestPortIo(3);
    gfLED = HwAccess::instance().openLed();

    QApplication app(argc, argv);

    // A stop by the service manager (SIGTERM) or Ctrl-C on a desk ends the
    // program in order. The main window adds its FLushAll as a step.
    StationShutdown shutdown;
    shutdown.watchTerminationSignals();

    LogManager_Config config;
    config.logDir = QStringLiteral("./cnt_net/workspace/log/");
    config.stdoutDir = QStringLiteral("./cnt_net/workspace/log_stdout/");
    config.logtostderr = false;
    if (LogManager::__instance)
        LogManager::__instance->deleteLater();
    LogManager::__instance = new LogManager(config);
    qInfo().noquote() << "*********************** application" << kVersion << "***********************";
    qInfo() << (PlatformMode::isStationMode() ? "station mode" : "desk mode, root") << PlatformPaths::root();

    main_init();
    LanguageManager::getInstance()->initFont();
    gFontfamily = QGuiApplication::font().family();
    LanguageManager::getInstance()->switchLanguage(gLan);

    qInfo() << "start-up steps of this build done; waiting in the event loop";
    const int code = shutdown.exec();
    qInfo() << "event loop left, exit code" << code;
    return code;
}
