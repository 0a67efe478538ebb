/*
 * Exports production statistics for a chosen range of days to a USB stick. SlotExportData checks
 * that no export is running, gets a mounted stick and then a date range from DateSeletDialog. It
 * fills the worker's stick, device and live-day fields and queues the range to
 * ExportResultWorker::work. work collects the day files in the range, runs the exporter once,
 * counts its "Done" lines against the file count and moves the new result folders to a
 * time-stamped folder on the stick. Its finish signal ends in onExportFinished, which sets
 * exportIdle again and tells the user. exportIdle is the only guard against a second export.
 */
#include "statisticswidget.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "commandrunner.h"
#include "diskmanager.h"
#include "globals.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "stationclock.h"
#include "stickcopy.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

Q_LOGGING_CATEGORY(lcExport, "quarnel.statistics.export")

const char kDateFormat[] = "yyyy-MM-dd";
// Dots stand in for the colons of a time, since ':' is among the characters a FAT, NTFS or exFAT
// name may not hold (see isSafeResultName); the stamp becomes a folder name on the stick.
const char kStampFormat[] = "yyyy-MM-dd_hh.mm.ss";
// Relative to the program folder, resolved with PlatformPaths::programPath when the exporter is
// run.
const char kExporter[] = "cnt_net/export_result_statistics/export_result_statistics";
// Holds the stored day files, and the exporter also leaves its result folders here; work and
// moveResults scan its subfolders.
const char kDayFolder[] = "ResStatistics";

// Rows of the text table.
constexpr int kRowExportRunning = 654;

// How the exporter run ended, for the log and for `finish`.
QString describeEnd(const CommandResult& result, qint64 elapsedMs, int timeoutMs)
{
    // The order of the tests matters: an unfinished run is a timeout only when a limit was set and
    // has passed. With timeoutMs 1800000 and 1800003 ms elapsed it reads "did not end within
    // 1800000 ms". With timeoutMs -1 it is always reported as a crash. The empty string is what
    // exportToHistogram takes for success.
    if (!result.started)
        return QStringLiteral("the exporter could not be started");
    if (!result.finished) {
        if (timeoutMs >= 0 && elapsedMs >= timeoutMs)
            return QStringLiteral("the exporter did not end within %1 ms").arg(timeoutMs);
        return QStringLiteral("the exporter crashed");
    }
    if (result.exitCode != 0)
        return QStringLiteral("the exporter ended with exit code %1").arg(result.exitCode);
    return QString();
}

// A run that started but did not finish is logged as a crash, a timeout included. A run that never
// started falls to the exit-code line.
void logEnd(const CommandResult& result)
{
    if (result.started && !result.finished)
        qCInfo(lcExport) << "Process crashed!";
    else
        qCInfo(lcExport) << "Process finished with exit code:" << result.exitCode;
}

// A result folder's name as it may go onto a FAT, NTFS or exFAT stick.
bool isSafeResultName(const QString& name)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\x00-\\x1f\\x7f/\\\\:*?\"<>|]"));
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && name.size() <= 255
           && !forbidden.match(name).hasMatch();
}

// Lists the subfolder names in name order, leaving out symbolic links. work takes it before and
// after a run to tell the folders a run added from those already there.
QStringList resultFolders(const QString& folder)
{
    QStringList names;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (!entry.isSymLink())
            names << entry.fileName();
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// DateSeletDialog

DateSeletDialog::DateSeletDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    setStyleSheet(QStringLiteral("QRadioButton,QPushButton,QLabel{font-size:33px;}"));

    QFont dateFont = font();
    dateFont.setPixelSize(30);
    const QString dateStyle =
        QStringLiteral("QDateEdit::up-button{subcontrol-origin:border;subcontrol-position:right;"
                       "image: url(./images/right.png);width: %1px;height: %1px;}"
                       "QDateEdit::down-button {subcontrol-origin:border;subcontrol-position:left;"
                       "image: url(./images/left.png);width: %1px;height: %1px;}")
            .arg(50);

    auto* rangeLabel = new QLabel(tr("时间："), this);
    rangeLabel->setFixedSize(150, 50);
    rangeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(rangeLabel, 0, Qt::AlignRight);
    buttonGroup = new QButtonGroup(this);
    // QT_TR_NOOP only marks the strings for translation; tr() translates them below. Each button's
    // id, 0–5, is the value stored in `mode`.
    const char* const ranges[] = {QT_TR_NOOP("自定义"), QT_TR_NOOP("1天"),   QT_TR_NOOP("7天"),
                                  QT_TR_NOOP("1个月"),  QT_TR_NOOP("6个月"), QT_TR_NOOP("1年")};
    for (int id = 0; id < 6; ++id) {
        auto* button = new QRadioButton(tr(ranges[id]), this);
        button->setFixedSize(150, 50);
        buttonGroup->addButton(button, id);
        rangeRow->addWidget(button);
    }

    // StationClock, not the system clock, gives "today" here and in updateDate, so the preset
    // ranges follow the station's time.
    const QDate today = StationClock::currentDateTime().date();
    // `field` is a reference, so each call sets the startDate or endDate member itself.
    auto makeDate = [&](const QString& caption, QDateEdit*& field) {
        auto* label = new QLabel(caption, this);
        label->setFixedSize(150, 50);
        field = new QDateEdit(today, this);
        field->setDisplayFormat(QString::fromLatin1(kDateFormat));
        field->setFont(dateFont);
        field->setFixedSize(330, 50);
        field->setAlignment(Qt::AlignCenter);
        field->setStyleSheet(dateStyle);
        auto* row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(field);
        return row;
    };
    QHBoxLayout* startRow = makeDate(tr("开始时间"), startDate);
    QHBoxLayout* endRow = makeDate(tr("结束时间"), endDate);

    // Touching a date makes the range a custom one.
    for (QDateEdit* field : {startDate, endDate}) {
        // A user edit clicks the custom button. Through idClicked that sets mode to 0 and leaves
        // the typed dates alone. updateDate blocks these signals, so its own setDate calls do not
        // fall back to custom.
        connect(field, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (mode != 0)
                buttonGroup->button(0)->click();
        });
    }
    connect(buttonGroup, &QButtonGroup::idClicked, this, [this](int id) {
        mode = id;
        updateDate();
    });
    // Must come after the idClicked connection: the click sets mode 1 and fills in both dates
    // through updateDate.
    buttonGroup->button(1)->click();

    auto* confirm = new QPushButton(tr("确定"), this);
    auto* cancel = new QPushButton(tr("取消"), this);
    confirm->setFixedSize(150, 50);
    cancel->setFixedSize(150, 50);
    connect(confirm, &QPushButton::pressed, this, &QDialog::accept);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(confirm);
    buttonRow->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rangeRow);
    layout->addLayout(startRow);
    layout->addLayout(endRow);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void DateSeletDialog::updateDate()
{
    // A custom range keeps whatever dates the user entered.
    if (mode == 0)
        return;
    // Without these blockers, the setDate calls below would click the custom button and reset mode
    // to 0.
    const QSignalBlocker blockStart(startDate);
    const QSignalBlocker blockEnd(endDate);
    const QDate today = StationClock::currentDateTime().date();
    QDate start = today;
    // The start is one period back, and one day is added at the end, so the range holds exactly
    // the period with today included. With mode 2 and today D the range is D-6 to D, seven days.
    // With mode 1 both dates are today.
    switch (mode) {
    case 1: start = today.addDays(-1); break;
    case 2: start = today.addDays(-7); break;
    case 3: start = today.addMonths(-1); break;
    case 4: start = today.addMonths(-6); break;
    case 5: start = today.addYears(-1); break;
    default: break;
    }
    endDate->setDate(today);
    startDate->setDate(start.addDays(1));
    update();
}

QPair<QString, QString> DateSeletDialog::getDays() const
{
    // The same format that work parses back. Both ends are inclusive there.
    return {startDate->date().toString(QString::fromLatin1(kDateFormat)),
            endDate->date().toString(QString::fromLatin1(kDateFormat))};
}

// ---------------------------------------------------------------------------
// ExportResultWorker

ExportResultWorker::ExportResultWorker(QObject* parent) : QObject(parent) {}

// Runs the exporter and waits for its result. Each output line is logged, and a line starting with
// "Done" counts one finished file and reports progress. The reason for a failure is kept in
// _runError for work to pass on.
bool ExportResultWorker::exportToHistogram(const QString& program, const QStringList& arguments, int timeout)
{
    qCInfo(lcExport) << "start export to histogram";
    QElapsedTimer clock;
    clock.start();
    const CommandResult result = CommandRunner::instance().runStreaming(
        program, arguments,
        [this](const QByteArray& raw) {
            const QString line = QString::fromLocal8Bit(raw);
            if (line.startsWith(QLatin1String("Done"))) {
                ++done;
                emit exportProgress(total, done);
            }
            qCDebug(lcExport).noquote() << line;
        },
        timeout, PlatformPaths::programDir());
    logEnd(result);
    _runError = describeEnd(result, clock.elapsed(), timeout);
    return _runError.isEmpty();
}

void ExportResultWorker::work(QPair<QString, QString> dates)
{
    qCInfo(lcExport) << "start export Statistics result work";
    const QDateTime now = StationClock::currentDateTime();
    // Taken once at the start; it names the folder on the stick that moveResults creates.
    const QString stamp = now.toString(QString::fromLatin1(kStampFormat));
    const QDate start = QDate::fromString(dates.first, QString::fromLatin1(kDateFormat));
    const QDate end = QDate::fromString(dates.second, QString::fromLatin1(kDateFormat));
    const QString dayFolder = PlatformPaths::programPath(QString::fromLatin1(kDayFolder));
    // If either date does not parse, the file list stays empty. The exporter then still runs with
    // one empty argument, and total is 0.
    const bool validRange = start.isValid() && end.isValid();

    QStringList files;
    if (validRange) {
        const QFileInfoList entries = QDir(dayFolder).entryInfoList(
            {QStringLiteral("*.db")}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            const QDate day = QDate::fromString(name.section(QLatin1Char('.'), 0, 0),
                                                QString::fromLatin1(kDateFormat));
            // Only names of the form yyyy-MM-dd.db parse, since the part before the first dot is
            // read as the day; other names are skipped. Both ends of the range are included.
            if (!day.isValid() || day < start || day > end)
                continue;
            // The paths travel as one comma-joined argument.
            if (name.contains(QLatin1Char(','))) {
                qCWarning(lcExport) << "day file left out (a comma in its name):" << name;
                continue;
            }
            files << QStringLiteral("./%1/%2").arg(QString::fromLatin1(kDayFolder), name);
        }
        // The live file belongs to the running statistics day, which until
        // the morning hour is still the day before.
        QDate liveDay = QDate::fromString(liveDate, QString::fromLatin1(kDateFormat));
        if (!liveDay.isValid())
            liveDay = now.date();
        // The live file sits in the program folder, not in the day folder, so it is added
        // separately.
        if (liveDay >= start && liveDay <= end)
            files << QStringLiteral("./ResStatistics.db");
    }

    // The worker is reused for each export, so the count starts again at zero. An initial
    // 0-of-total progress is sent before the run.
    done = 0;
    total = files.size();
    emit exportProgress(total, done);

    // The snapshot lets the failure branch below remove only the folders that this run created.
    const QStringList before = resultFolders(dayFolder);
    QString reason;
    // All paths go as one comma-joined argument, which is why file names holding a comma were left
    // out above.
    if (!exportToHistogram(PlatformPaths::programPath(QString::fromLatin1(kExporter)),
                           {files.join(QLatin1Char(','))}, timeoutMs)) {
        reason = _runError;
    } else if (done != total) {
        reason = QStringLiteral("the exporter reported %1 of %2 files done").arg(done).arg(total);
    }

    if (reason.isEmpty()) {
        reason = moveResults(dayFolder, stamp);
    } else {
        // What a failed run left is incomplete; it must not ride along with
        // the next export.
        for (const QString& name : resultFolders(dayFolder)) {
            if (before.contains(name))
                continue;
            const QString path = QDir(dayFolder).filePath(name);
            if (PlatformPaths::isInside(dayFolder, path) && !QDir(path).removeRecursively())
                qCWarning(lcExport) << "could not remove the partial result" << path;
        }
    }

    if (reason.isEmpty())
        qCInfo(lcExport) << "sync finish";
    else
        qCWarning(lcExport).noquote() << "statistics export failed:" << reason;
    // `reason` is empty exactly when every step succeeded, so it decides `ok` as well.
    emit finish(reason.isEmpty(), reason);
}

QString ExportResultWorker::moveResults(const QString& dayFolder, const QString& stamp)
{
    // `target` is empty when no stick was recorded for this export.
    if (target.isEmpty())
        return QStringLiteral("no stick to export to");
    // The check is made again here because the export may have taken long enough for the stick to
    // be removed. The device recorded at the start has to be the one still there.
    StickCopy stick(target, targetDevice);
    if (!QFileInfo(target).isDir() || !stick.stickThere())
        return QStringLiteral("the stick is no longer mounted on %1").arg(target);
    const QString destination = QDir(target).filePath(stamp);
    if (!stick.makeDir(destination)) {
        // If the stick vanished, the copier's own failure list explains it better than the generic
        // message.
        return stick.stickGone() ? stick.failures().join(QLatin1String("; "))
                                 : QStringLiteral("could not create %1 on the stick").arg(destination);
    }

    // The stick has another file system: copy, flush and read back
    // everything first, and only then take the results off this disk.
    QStringList copied;
    // Every subfolder of the day folder goes to the stick, including any left there by earlier
    // exports.
    for (const QFileInfo& entry : QDir(dayFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        // Links, names a stick file system could not hold, and paths resolving outside the day
        // folder are skipped and stay on this disk.
        if (entry.isSymLink() || !isSafeResultName(name)
            || !PlatformPaths::isInside(dayFolder, entry.absoluteFilePath())) {
            qCWarning(lcExport) << "result folder left out:" << name;
            continue;
        }
        // On a failed copy the function returns before any deletion, so every local folder stays
        // in place.
        if (!stick.copyTree(entry.absoluteFilePath(), QDir(destination).filePath(name), false))
            return stick.failures().join(QLatin1String("; "));
        copied << entry.absoluteFilePath();
    }
    if (!stick.finish())
        return stick.failures().join(QLatin1String("; "));
    for (const QString& path : copied) {
        // A folder that changed after it was copied is kept here, so nothing is lost that did not
        // reach the stick.
        if (!stick.sourcesUnchanged(path))
            qCWarning(lcExport) << "copied, but kept" << path << "(it changed meanwhile)";
        else if (!QDir(path).removeRecursively())
            qCWarning(lcExport) << "copied, but could not remove" << path;
    }
    return QString();
}

bool runAndPrintOutput(const QString& program, const QStringList& arguments, int timeout)
{
    // Unlike exportToHistogram, nothing is counted and no failure reason is kept; only the logs
    // show the run.
    qCDebug(lcExport) << arguments;
    const CommandResult result = CommandRunner::instance().runStreaming(
        program, arguments,
        [](const QByteArray& line) { qCDebug(lcExport).noquote() << QString::fromLocal8Bit(line); },
        timeout, PlatformPaths::programDir());
    logEnd(result);
    return result.ok();
}

// ---------------------------------------------------------------------------
// StatisticsWidget: the export

void StatisticsWidget::SlotExportData()
{
    // Only one export at a time; the flag is cleared again in onExportFinished.
    if (!exportIdle) {
        promptMessage(lanStr(kRowExportRunning));
        return;
    }
    StickChoice stick;
    // Loops until a stick is mounted for the job. Any answer other than 1 to the retry question
    // cancels the export.
    for (;;) {
        stick = pickStick(*DiskManager::getInstance(), StickPick::MountForJob);
        if (!stick.isEmpty())
            break;
        if (promptQuestion(lanStr(textrow::kNoStickRetry)) != 1)
            return;
    }
    // Cancelling the dialog returns before exportIdle changes, so the page stays ready for another
    // export.
    DateSeletDialog dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    exportIdle = false;
    // The worker is idle until the range reaches it through the queue.
    exportWorker->target = stick.mountPath;
    exportWorker->targetDevice = stick.device;
    const ResStatisticsParam* model = ResStatisticsParam::getInstance();
    // Outside a running statistics day liveDate is empty, and work uses the calendar date instead.
    exportWorker->liveDate = model->dayStart ? model->getCurDBDate() : QString();
    emit sigExportData(dialog.getDays());
    promptMessage(tr("开始生产统计数据导出\n导出进度可在主界面右下角查看"));
}

void StatisticsWidget::onExportFinished(bool ok, const QString& reason)
{
    // Cleared first so that a new export can start as soon as the prompt is shown.
    exportIdle = true;
    // The statistics timer is switched on only when statistics are in use; without gpWPara it
    // stays off.
    ResStatisticsParam::getInstance()->setTimer(gpWPara && gpWPara->isUseStatistics != 0);
    emit sigExportDataFinish();
    if (!ok)
        qCWarning(lcExport).noquote() << "export failed:" << reason;
    promptMessage(lanStr(ok ? textrow::kExportDone : textrow::kStatisticsExportFailed));
}
