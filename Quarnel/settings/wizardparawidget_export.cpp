#include "wizardparawidget.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

#include "allfilesexport.h"
#include "checkboxgroup.h"
#include "diskmanager.h"
#include "exportwindowapi.h"
#include "globals.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "stationclock.h"
#include "stationshutdown.h"
#include "stickcopy.h"
#include "textrows.h"

namespace {

constexpr int kRowConfirm = 324;

// The camera login stands in it in the clear: it never leaves the station.
const QString kStationIni = QStringLiteral("station.ini");

struct ExportJob
{
    QString mountPath;
    QString device;
    QStringList paths;
    QString stamp;
    int cameras = 0;
    int detects = 0;
    bool withAccounts = false;  // all files: the account store and faces go too
};

struct ExportResult
{
    QStringList failures;  // what could not be copied, or why the job stopped
    bool stickGone = false;
};

// Copies through StickCopy, never through a shell: nothing is written unless
// the stick is still mounted, and the test images go only once every copy
// reads back from the stick. `stop` cuts the job short: what was copied
// stays whole, nothing is removed.
class Exporter
{
public:
    Exporter(const ExportJob& job, std::function<bool()> stop)
        : _job(job)
        , _root(job.mountPath + QLatin1Char('/') + job.stamp)
        , _stick(job.mountPath, job.device)
        , _program(PlatformPaths::programDir())
    {
        _stick.setStop(std::move(stop));
    }

    ExportResult run()
    {
        if (_stick.makeDir(_root)) {
            for (const QString& p : _job.paths) {
                if (_stick.failed())
                    break;
                exportPath(p);
            }
        }
        ExportResult result;
        if (_stick.finish()) {
            removeTestImages();
        } else if (_stick.stopped()) {
            qInfo() << "data export cut: the program ends;" << _stick.copiedCount()
                    << "file(s) on the stick are whole, the test images stay";
            result.failures = _stick.failures();
        } else {
            result.failures = _stick.failures();
            result.stickGone = _stick.stickGone();
        }
        return result;
    }

private:
    // A path of the export map ("./RECORD") inside the program folder.
    QString local(const QString& relative) const
    {
        return QDir::cleanPath(_program.filePath(relative));
    }

    // Copies the folder into `targetDir` under its own name.
    void copyFolderInto(const QString& folder, const QString& targetDir)
    {
        const QFileInfo info(local(folder));
        if (!info.isDir() || info.isSymLink()) {
            qInfo() << folder << "is not exists";
            return;
        }
        _stick.copyTree(info.filePath(), targetDir + QLatin1Char('/') + info.fileName());
    }

    // The camera folders of the test images, emptied once their copies are safe.
    void removeTestImages()
    {
        if (_testImages.isEmpty())
            return;
        // A test image written again after its copy is a new picture: it stays.
        const QStringList copied = _stick.unchangedSources();
        for (int c = 1; c <= _job.cameras; ++c) {
            for (int d = 1; d <= _job.detects; ++d) {
                const QString folder = _testImages + QStringLiteral("/cammer%1%2").arg(c).arg(d);
                QStringList files;
                for (const QString& source : copied)
                    if (source.startsWith(folder + QLatin1Char('/')))
                        files << source;
                const QStringList left = removeCopiedOriginals(files, folder);
                if (!left.isEmpty())
                    qWarning() << "exported, but could not remove" << left;
            }
        }
    }

    void exportPath(const QString& p)
    {
        if (p.contains(QLatin1String("./*"))) {
            const QFileInfoList entries = _program.entryInfoList(
                QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& entry : entries) {
                if (_stick.failed())
                    return;
                if (entry.fileName() == kStationIni)
                    continue;
                allfilesexport::copyEntry(_stick, entry, _root + QLatin1Char('/') + entry.fileName(),
                                          _job.withAccounts, _scratch.path());
            }
            return;
        }
        if (p.contains(QLatin1String("./originalimage")) || p.contains(QLatin1String("./RECORD"))
            || p.contains(QLatin1String("./cnt_net/workspace/log"))) {
            copyFolderInto(p, _root);
            if (p.contains(QLatin1String("./originalimage")) && QFileInfo(local(p)).isDir())
                _testImages = local(p);
            return;
        }
        if (p.contains(QLatin1String("./cammer"))) {
            const int cut = p.indexOf(QLatin1Char('_'));
            const QString prefix = cut < 0 ? p : p.left(cut);
            for (int c = 1; c <= _job.cameras && !_stick.failed(); ++c) {
                for (int d = 1; d <= _job.detects && !_stick.failed(); ++d)
                    copyFolderInto(QStringLiteral("%1%2%3").arg(prefix).arg(c).arg(d), _root);
            }
            return;
        }
        if (p.contains(QLatin1String("./alarmimage"))) {
            const QStringList pieces = p.split(QLatin1Char('_'), Qt::KeepEmptyParts);
            if (pieces.size() == 1) {
                copyFolderInto(pieces.first(), _root);
                return;
            }
            for (int c = 1; c <= _job.cameras && !_stick.failed(); ++c) {
                for (int d = 1; d <= _job.detects && !_stick.failed(); ++d) {
                    const QString source =
                        QStringLiteral("%1/camera%2/detect%3/%4").arg(pieces[0]).arg(c).arg(d).arg(pieces[1]);
                    const QString target = QStringLiteral("%1/alarmimage/camera%2/detect%3").arg(_root).arg(c).arg(d);
                    if (_stick.makeDir(target))
                        copyFolderInto(source, target);
                }
            }
        }
    }

    ExportJob _job;
    QString _root;
    StickCopy _stick;
    QDir _program;
    QString _testImages;
    QTemporaryDir _scratch;  // files written for the stick, kept until read back
};

bool mountedStick(ExportJob& job)
{
    const StickChoice stick = pickStick(*DiskManager::getInstance());
    job.mountPath = stick.mountPath;
    job.device = stick.device;
    return !stick.isEmpty();
}

}  // namespace

void WizardParaWidget::SlotExportData()
{
    static bool isRun = false;
    if (isRun) {
        promptMessage(tr("正在导出"));
        return;
    }

    ExportJob job;
    while (!mountedStick(job)) {
        if (promptQuestion(lanStr(textrow::kNoStickRetry)) != 1)
            return;
    }

    ExportWindowApi* window = ExportWindowApi::instance();
    if (!window)
        return;
    QStringList chosen;
    {
        ExportDataSelectDlg dialog(window->getPathContext(), window->allFilesText(), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        chosen = dialog.getResult();
    }
    if (chosen.isEmpty())
        return;
    if (promptQuestion(lanStr(kRowConfirm)) != 1)
        return;
    promptMessage(tr("开始数据导出,\n导出进度可在主界面右下角查看"), false);

    job.paths = window->getExportPathByContext(chosen);
    qDebug() << "export context :" << chosen;
    qDebug() << "export paths :" << job.paths;
    job.stamp = StationClock::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    job.cameras = numCamera;
    job.detects = gDNum;
    job.withAccounts = allfilesexport::mayTakeAccounts();
    const bool allFiles = !job.paths.filter(QStringLiteral("./*")).isEmpty();

    isRun = true;
    // The job holds nothing of this frame: the program's end may leave it
    // before the job has ended.
    const auto giveUp = std::make_shared<std::atomic<bool>>(false);
    std::function<bool()> stop = [giveUp] { return giveUp->load() || StationShutdown::ending(); };
    QFuture<ExportResult> future = QtConcurrent::run(
        QThreadPool::globalInstance(), [job, stop] { return Exporter(job, stop).run(); });
    QFutureWatcher<ExportResult> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    emit sigExportDataStart();
    // The screen stays live meanwhile; a second press meets isRun. Only the
    // job's end leaves the loop, or the program's end: after
    // QCoreApplication::exit every nested loop returns at once and handles
    // nothing, so the job's finish would never be seen.
    loop.exec();
    if (!future.isFinished()) {
        // The job stops at its next piece and keeps what it copied whole.
        giveUp->store(true);
        qInfo() << "data export given up: the program ends";
        future.waitForFinished();
    }
    isRun = false;
    emit sigExportDataFinish();
    // The program ends: nobody is left to tell.
    if (giveUp->load() || StationShutdown::ending())
        return;
    const ExportResult result = future.result();

    if (result.failures.isEmpty()) {
        // Whoever took the account store and the faces along is told so.
        promptMessage(lanStr(allFiles && job.withAccounts ? textrow::kExportDoneWithAccounts : textrow::kExportDone));
        return;
    }
    qWarning() << "export failed:" << result.failures;
    QString text = result.stickGone ? tr("U盘已拔出，导出未完成") : tr("导出失败，部分文件未能复制");
    promptMessage(text);
}
