#include "wizardparawidget.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>

#include "checkboxgroup.h"
#include "copy2movedisk.h"
#include "diskmanager.h"
#include "globals.h"
#include "mainwindowapi.h"
#include "prompthook.h"
#include "stationclock.h"
#include "systemactions.h"

namespace {

constexpr int kRowNoStick = 320;
constexpr int kRowConfirm = 324;
constexpr int kRowDone = 147;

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
};

struct ExportResult
{
    QStringList failures;  // what could not be copied, or why the job stopped
    bool stickGone = false;
};

// Copies with Qt's file calls, never through a shell, and checks before each
// write that the stick is still mounted: a pulled stick leaves its mount
// point on the root file system, which must stay untouched.
class Exporter
{
public:
    explicit Exporter(const ExportJob& job)
        : _job(job)
        , _root(job.mountPath + QLatin1Char('/') + job.stamp)
    {
        _stickCanonical = QFileInfo(job.mountPath).canonicalFilePath();
    }

    ExportResult run()
    {
        if (makeDir(_root)) {
            for (const QString& p : _job.paths) {
                if (_result.stickGone)
                    break;
                exportPath(p);
            }
        }
        SystemActions::instance().sync();
        return _result;
    }

private:
    bool stickThere()
    {
        if (_result.stickGone)
            return false;
        if (!Copy2MoveDisk::isMounted(_job.mountPath, _job.device)) {
            _result.stickGone = true;
            _result.failures << _job.mountPath;
        }
        return !_result.stickGone;
    }

    bool makeDir(const QString& dir)
    {
        if (!stickThere())
            return false;
        if (QDir().mkpath(dir) && QFileInfo(dir).isDir())
            return true;
        _result.failures << dir;
        return false;
    }

    // Never copies the export into itself (the program folder may hold the mount point).
    bool onStick(const QFileInfo& info) const
    {
        const QString path = info.canonicalFilePath();
        return !_stickCanonical.isEmpty()
               && (path == _stickCanonical || path.startsWith(_stickCanonical + QLatin1Char('/')));
    }

    bool copyFile(const QString& from, const QString& to)
    {
        if (!stickThere())
            return false;
        QFile::remove(to);
        const qint64 size = QFileInfo(from).size();
        if (QFile::copy(from, to) && QFileInfo(to).size() == size)
            return true;
        _result.failures << from;
        return false;
    }

    // `from` (a folder or file, links not followed) to `to`.
    bool copyTree(const QString& from, const QString& to)
    {
        const QFileInfo info(from);
        if (info.isSymLink() || onStick(info))
            return true;
        if (info.isFile())
            return copyFile(from, to);
        if (!info.isDir())
            return true;
        if (!makeDir(to))
            return false;
        bool ok = true;
        const QFileInfoList entries = QDir(from).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (_result.stickGone)
                return false;
            ok = copyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName()) && ok;
        }
        return ok;
    }

    // Copies the folder into the export folder under its own name.
    bool copyFolderInto(const QString& folder, const QString& targetDir)
    {
        if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) {
            qInfo() << folder << "is not exists";
            return false;
        }
        return copyTree(folder, targetDir + QLatin1Char('/') + QFileInfo(folder).fileName());
    }

    // Removes from `source` the files whose copy in `copy` has the same size.
    void removeCopied(const QString& source, const QString& copy)
    {
        QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        const QDir base(source);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            const QFileInfo target(copy + QLatin1Char('/') + base.relativeFilePath(file.filePath()));
            if (!file.isSymLink() && target.isFile() && target.size() == file.size())
                QFile::remove(file.filePath());
        }
    }

    void exportPath(const QString& p)
    {
        if (p.contains(QLatin1String("./*"))) {
            const QFileInfoList entries = QDir(QStringLiteral(".")).entryInfoList(
                QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& entry : entries) {
                if (_result.stickGone)
                    return;
                if (entry.fileName() == kStationIni)
                    continue;
                copyTree(entry.filePath(), _root + QLatin1Char('/') + entry.fileName());
            }
            return;
        }
        if (p.contains(QLatin1String("./originalimage")) || p.contains(QLatin1String("./RECORD"))
            || p.contains(QLatin1String("./cnt_net/workspace/log"))) {
            if (!copyFolderInto(p, _root))
                return;
            if (!p.contains(QLatin1String("./originalimage")))
                return;
            // The test images go only once their copy is there.
            const QString copied = _root + QLatin1Char('/') + QFileInfo(p).fileName();
            for (int c = 1; c <= _job.cameras; ++c) {
                for (int d = 1; d <= _job.detects; ++d) {
                    const QString sub = QStringLiteral("/cammer%1%2").arg(c).arg(d);
                    removeCopied(p + sub, copied + sub);
                }
            }
            return;
        }
        if (p.contains(QLatin1String("./cammer"))) {
            const int cut = p.indexOf(QLatin1Char('_'));
            const QString prefix = cut < 0 ? p : p.left(cut);
            for (int c = 1; c <= _job.cameras && !_result.stickGone; ++c) {
                for (int d = 1; d <= _job.detects && !_result.stickGone; ++d)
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
            for (int c = 1; c <= _job.cameras && !_result.stickGone; ++c) {
                for (int d = 1; d <= _job.detects && !_result.stickGone; ++d) {
                    const QString source =
                        QStringLiteral("%1/camera%2/detect%3/%4").arg(pieces[0]).arg(c).arg(d).arg(pieces[1]);
                    const QString target = QStringLiteral("%1/alarmimage/camera%2/detect%3").arg(_root).arg(c).arg(d);
                    if (makeDir(target))
                        copyFolderInto(source, target);
                }
            }
        }
    }

    ExportJob _job;
    QString _root;
    QString _stickCanonical;
    ExportResult _result;
};

}  // namespace

void WizardParaWidget::SlotExportData()
{
    static bool isRun = false;
    if (isRun) {
        promptMessage(tr("正在导出"));
        return;
    }

    ExportJob job;
    DiskManager* disks = DiskManager::getInstance();
    for (;;) {
        const QVector<UPanInfo> sticks = disks->getDiskList();
        if (!sticks.isEmpty() && !sticks.first().mountPath.isEmpty()) {
            job.mountPath = sticks.first().mountPath;
            job.device = sticks.first().device;
            break;
        }
        if (promptQuestion(lanStr(kRowNoStick)) != 1)
            return;
    }

    MainWindowApi* window = MainWindowApi::instance();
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

    isRun = true;
    ExportResult result;
    bool done = false;
    QEventLoop loop;
    QThreadPool::globalInstance()->start([job, &result, &done, &loop] {
        ExportResult r = Exporter(job).run();
        QMetaObject::invokeMethod(
            &loop,
            [r, &result, &done, &loop] {
                result = r;
                done = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    emit sigExportDataStart();
    // The screen stays live meanwhile; a second press meets isRun.
    while (!done)
        loop.exec();
    isRun = false;
    emit sigExportDataFinish();

    if (result.failures.isEmpty()) {
        promptMessage(lanStr(kRowDone));
        return;
    }
    qWarning() << "export failed:" << result.failures;
    QString text = result.stickGone ? tr("U盘已拔出，导出未完成") : tr("导出失败，部分文件未能复制");
    promptMessage(text);
}
