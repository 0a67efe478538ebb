#include "temperaturedata.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include <atomic>
#include <memory>

#include "commandrunner.h"
#include "diskmanager.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "stationclock.h"

Q_DECLARE_LOGGING_CATEGORY(lcTemperature)

namespace {

const QString kExporter = QStringLiteral("cnt_net/export_temperature/export_temperature");
const QString kRangeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz");
const QString kFolderFormat = QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz");
const QString kRegularRemark = QStringLiteral("Regular recording");

// The first mounted stick the manager knows, or empty.
QString firstStick()
{
    DiskManager* disks = DiskManager::getInstance();
    if (disks->getDiskList().isEmpty())
        return QString();
    const QStringList paths = disks->getMountPath();
    return paths.isEmpty() ? QString() : paths.first();
}

// A fresh result folder on the stick; the stick's own folder when it cannot
// be made.
QString exportFolder(const QString& stick)
{
    const QString name =
        StationClock::currentDateTime().toString(kFolderFormat) + QStringLiteral("_result");
    QDir dir(stick);
    if (dir.mkpath(name) && dir.cd(name) && PlatformPaths::isInside(stick, dir.absolutePath()))
        return dir.absolutePath();
    qCWarning(lcTemperature).noquote() << "cannot make the export folder" << name << "on" << stick;
    return QDir(stick).absolutePath();
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

void TemperatureData::exportData(struc_SearchCondition condition, ExportType type)
{
    if (isExporting)
        return;

    QString stick = firstStick();
    while (stick.isEmpty()) {
        if (promptQuestion(tr("找不到U盘，是否插入U盘重试？")) != 1) {
            refuseExport();
            return;
        }
        stick = firstStick();
    }

    const QString folder = exportFolder(stick);
    const QString program = PlatformPaths::programPath(kExporter);
    QStringList arguments = {QStringLiteral("-t"), condition.startTime.toString(kRangeFormat),
                             condition.endTime.toString(kRangeFormat)};
    if (condition.camera != 0)
        arguments << QStringLiteral("-c") << QString::number(condition.camera);
    if (condition.detect != 0)
        arguments << QStringLiteral("-d") << QString::number(condition.detect);
    arguments << QStringLiteral("-dir") << withSlash(folder);
    arguments << QStringLiteral("-w")
              << withSlash(QDir(PlatformPaths::programDir()).absolutePath());
    if (type == ExportRegularRecords)
        arguments << QStringLiteral("-rm") << kRegularRemark;
    qCInfo(lcTemperature).noquote() << program << arguments;

    isExporting = true;
    const int timeoutMs = exportTimeoutMs;
    auto result = std::make_shared<CommandResult>();
    auto reportedDone = std::make_shared<std::atomic<bool>>(false);
    _exportThread = QThread::create([program, arguments, timeoutMs, result, reportedDone] {
        *result = CommandRunner::instance().runStreaming(
            program, arguments,
            [reportedDone](const QByteArray& line) {
                const QString text = QString::fromLocal8Bit(line);
                qCInfo(lcTemperature).noquote() << text;
                if (text.contains(QLatin1String("export finished")))
                    reportedDone->store(true);
            },
            timeoutMs, PlatformPaths::programDir());
    });
    _exportThread->setParent(this);
    QThread* thread = _exportThread;
    connect(thread, &QThread::finished, this, [this, thread, result, reportedDone] {
        if (_exportThread == thread)
            _exportThread = nullptr;
        thread->deleteLater();
        finishExport(*result, reportedDone->load());
    });
    _exportThread->start();
}

void TemperatureData::finishExport(const CommandResult& result, bool reportedDone)
{
    qCInfo(lcTemperature) << "exportFinish";
    lastExportOk = result.ok();
    if (!result.started)
        qCWarning(lcTemperature) << "temperature export: the exporter could not be started";
    else if (!result.finished)
        qCWarning(lcTemperature) << "temperature export: the exporter crashed or ran out of time";
    else if (result.exitCode != 0)
        qCWarning(lcTemperature) << "temperature export: the exporter ended with" << result.exitCode;
    qCInfo(lcTemperature) << (reportedDone ? "true" : "false");
    // Before the flag falls, so a receiver that starts a new export is refused.
    emit sigExportFinish(lastExportOk);
    isExporting = false;
}

void TemperatureData::refuseExport()
{
    lastExportOk = false;
    // Queued: the caller shows its wait box after this call returns.
    QMetaObject::invokeMethod(
        this, [this] { emit sigExportFinish(false); }, Qt::QueuedConnection);
}
