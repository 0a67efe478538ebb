/*
 * Runs the temperature export to a USB stick. exportData finds a stick, asking again while none is
 * mounted, then clears and makes a staging folder under the program folder. It starts the external
 * exporter on a QThread of its own, passing the time range, the optional camera and detection
 * filters and the staging path. After a good run that same thread copies the staged files into a
 * folder on the stick. The thread's finished handler runs on this object's thread and hands the
 * shared results to finishExport. finishExport emits sigExportFinish and only then clears
 * isExporting.
 */
#include "temperaturedata.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include <atomic>
#include <memory>

#include "commandrunner.h"
#include "diskmanager.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "publictools.h"
#include "stationclock.h"
#include "stickcopy.h"

Q_DECLARE_LOGGING_CATEGORY(lcTemperature)

namespace {

const QString kExporter = QStringLiteral("cnt_net/export_temperature/export_temperature");
const QString kRangeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz");
const QString kFolderFormat = QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz");
const QString kRegularRemark = QStringLiteral("Regular recording");

// exportData takes an empty mountPath to mean that no stick is there.
StickChoice firstStick()
{
    return pickStick(*DiskManager::getInstance());
}

// The exporter's files go from `staging` into `folder` on the stick (the
// stick's own folder when a file takes that name); empty when they all read
// back from there, else why not. The staged files go only then.
QString copyToStick(const StickChoice& stick, const QString& staging, const QString& folder)
{
    StickCopy copy(stick.mountPath, stick.device);
    QString target = folder;
    // If a plain file already has the folder's name, no folder can be made there, so the files go
    // straight to the stick's mount point.
    if (QFileInfo::exists(folder) && !QFileInfo(folder).isDir()) {
        qCWarning(lcTemperature).noquote() << "cannot make the export folder" << folder;
        target = stick.mountPath;
    }
    if (copy.makeDir(target)) {
        for (const QFileInfo& entry :
             QDir(staging).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            // The first tree that fails to copy skips the remaining entries, and finish() then
            // reports the failures.
            if (!copy.copyTree(entry.filePath(), QDir(target).filePath(entry.fileName())))
                break;
        }
    }
    if (!copy.finish())
        return copy.failures().join(QLatin1String("; "));
    // The staged files are removed only if they did not change during the copy. Otherwise they are
    // kept, and both cases are only logged.
    if (!copy.sourcesUnchanged(staging))
        qCWarning(lcTemperature).noquote() << "exported, but kept" << staging << "(it changed meanwhile)";
    else if (!QDir(staging).removeRecursively())
        qCWarning(lcTemperature).noquote() << "exported, but could not remove" << staging;
    return QString();
}

}  // namespace

void TemperatureData::exportData(struc_SearchCondition condition, ExportType type)
{
    // A call while an export runs is dropped, and that call gets no sigExportFinish.
    if (isExporting)
        return;

    StickChoice stick = firstStick();
    while (stick.mountPath.isEmpty()) {
        // Any answer other than 1 cancels the export, and refuseExport still sends
        // sigExportFinish(false).
        if (promptQuestion(tr("找不到U盘，是否插入U盘重试？")) != 1) {
            refuseExport();
            return;
        }
        stick = firstStick();
    }

    // The station time down to the millisecond, followed by "_result", gives each export a folder
    // of its own.
    const QString name = StationClock::currentDateTime().toString(kFolderFormat) + QStringLiteral("_result");
    const QString folder = QDir(stick.mountPath).filePath(name);
    // The exporter writes on this disk, the station then onto the stick: a
    // stick that goes meanwhile takes nothing onto its bare mount point.
    const QString stagingRoot = PlatformPaths::programPath(QLatin1String(kExportStaging));
    // The whole staging root is cleared, so files left from an earlier run are never copied again.
    // A failure to clear is only logged.
    if (QFileInfo::exists(stagingRoot) && !QDir(stagingRoot).removeRecursively())
        qCWarning(lcTemperature).noquote() << "cannot clear" << stagingRoot;
    const QString staging = QDir(stagingRoot).filePath(name);
    if (!QDir().mkpath(staging)) {
        qCWarning(lcTemperature).noquote() << "cannot make" << staging;
        refuseExport();
        return;
    }
    const QString program = PlatformPaths::programPath(kExporter);
    QStringList arguments = {QStringLiteral("-t"), condition.startTime.toString(kRangeFormat),
                             condition.endTime.toString(kRangeFormat)};
    if (condition.camera != 0)
        arguments << QStringLiteral("-c") << QString::number(condition.camera);
    if (condition.detect != 0)
        arguments << QStringLiteral("-d") << QString::number(condition.detect);
    arguments << QStringLiteral("-dir") << withSlash(staging);
    arguments << QStringLiteral("-w")
              << withSlash(QDir(PlatformPaths::programDir()).absolutePath());
    if (type == ExportRegularRecords)
        arguments << QStringLiteral("-rm") << kRegularRemark;
    qCInfo(lcTemperature).noquote() << program << arguments;

    isExporting = true;
    // The limit is read now, so changing exportTimeoutMs later does not affect this run.
    const int timeoutMs = exportTimeoutMs;
    // These are shared between the two threads. The export thread writes them before it finishes,
    // and the finished handler reads them afterwards.
    auto result = std::make_shared<CommandResult>();
    auto reportedDone = std::make_shared<std::atomic<bool>>(false);
    auto copyError = std::make_shared<QString>();
    _exportThread = QThread::create([program, arguments, timeoutMs, result, reportedDone, copyError,
                                     stick, staging, folder] {
        *result = CommandRunner::instance().runStreaming(
            program, arguments,
            [reportedDone](const QByteArray& line) {
                const QString text = QString::fromLocal8Bit(line);
                qCInfo(lcTemperature).noquote() << text;
                // This flag is only logged in finishExport; it does not affect lastExportOk.
                if (text.contains(QLatin1String("export finished")))
                    reportedDone->store(true);
            },
            timeoutMs, PlatformPaths::programDir());
        // A failed or timed-out exporter leaves the stick untouched.
        if (result->ok())
            *copyError = copyToStick(stick, staging, folder);
    });
    // With this object as parent, the thread is also destroyed with this object. The destructor
    // waits on it first.
    _exportThread->setParent(this);
    QThread* thread = _exportThread;
    connect(thread, &QThread::finished, this, [this, thread, result, reportedDone, copyError] {
        // A newer export may already have replaced _exportThread, so only the matching thread
        // clears it.
        if (_exportThread == thread)
            _exportThread = nullptr;
        thread->deleteLater();
        finishExport(*result, reportedDone->load(), *copyError);
    });
    _exportThread->start();
}

void TemperatureData::finishExport(const CommandResult& result, bool reportedDone, const QString& copyError)
{
    qCInfo(lcTemperature) << "exportFinish";
    // Success needs both a clean exporter run and a copy with no failures.
    lastExportOk = result.ok() && copyError.isEmpty();
    if (!copyError.isEmpty())
        qCWarning(lcTemperature).noquote() << "temperature export: not on the stick:" << copyError;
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
    // The failure is recorded before the queued signal, so a receiver reading lastExportOk sees
    // false.
    lastExportOk = false;
    // Queued: the caller shows its wait box after this call returns.
    QMetaObject::invokeMethod(
        this, [this] { emit sigExportFinish(false); }, Qt::QueuedConnection);
}
