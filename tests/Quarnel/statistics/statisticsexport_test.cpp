// The statistics export: the date-range dialog, the export worker with
// stand-in exporters run by the real process runner, the copy to a stick
// laid out under the test root, and the page's start and end of an export.

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "dialog.h"
#include "dialogdriver.h"
#include "diskmanager.h"
#include "globals.h"
#include "kittest.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "statisticswidget.h"
#include "stickcopy.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace {

using Range = QPair<QString, QString>;

// A path relative to the program folder. writeExporter writes the script there, and the runner
// must be asked to start exactly this file.
const char kExporterPath[] = "cnt_net/export_result_statistics/export_result_statistics";

// Translated in the dialog's own context, so comparisons follow the language set at the time.
QString trDialog(const char* text)
{
    return QCoreApplication::translate("DateSeletDialog", text);
}

// The page's start message in the current language; prompts are compared against it.
QString startMessage()
{
    return QCoreApplication::translate("StatisticsWidget", "开始生产统计数据导出\n导出进度可在主界面右下角查看");
}

// Hands programs that lie inside the test's program folder to the real
// process runner; anything else is refused and noted, so no command of the
// host (mount, sync ...) runs while the tests are in station mode.
class ProgramFolderRunner : public CommandRunner
{
public:
    // The folder is cleaned once, so that it can be compared against cleaned program paths.
    explicit ProgramFolderRunner(const QString& folder) : _folder(QDir::cleanPath(folder)) {}

    CommandResult run(const QString& program, const QStringList& arguments, int timeoutMs,
                      const QString& workingDir) override
    {
        // A refused program runs nothing and gets a default result. The refusal is recorded, and
        // TearDown fails the test on it.
        if (!allowed(program))
            return {};
        return _real.run(program, arguments, timeoutMs, workingDir);
    }
    // Nothing is started detached: each program is recorded as refused and false is returned, so
    // any detached start fails TearDown.
    bool runDetached(const QString& program, const QStringList&, const QString&) override
    {
        allowed(program);
        note(program);
        return false;
    }
    CommandResult runStreaming(const QString& program, const QStringList& arguments,
                               const LineHandler& onLine, int timeoutMs,
                               const QString& workingDir) override
    {
        // A streamed program is run only when it lies inside the program folder.
        if (!allowed(program))
            return {};
        {
            // The record is taken under the lock and released before the run, so other calls are
            // not held up while the exporter runs.
            QMutexLocker lock(&_mutex);
            _streamed << (QStringList{program} + arguments);
        }
        return _real.runStreaming(program, arguments, onLine, timeoutMs, workingDir);
    }

    QStringList refused() const
    {
        // Reads under the same mutex as the writers and returns a copy.
        QMutexLocker lock(&_mutex);
        return _refused;
    }
    QList<QStringList> streamed() const
    {
        QMutexLocker lock(&_mutex);
        return _streamed;
    }

private:
    bool allowed(const QString& program)
    {
        // The added '/' keeps a sibling folder that shares the prefix outside. For example,
        // "/t/prog2/x" does not start with "/t/prog/".
        if (QDir::cleanPath(program).startsWith(_folder + QLatin1Char('/')))
            return true;
        note(program);
        return false;
    }
    void note(const QString& program)
    {
        QMutexLocker lock(&_mutex);
        _refused << program;
    }

    // The runner that really starts the allowed programs.
    ProcessCommandRunner _real;
    QString _folder;
    // Mutable so that the const getters can lock it.
    mutable QMutex _mutex;
    QStringList _refused;
    QList<QStringList> _streamed;
};

// Records sync like the fake and lets a test look at the files right then.
class SyncProbe : public qntest::FakeSystemActions
{
public:
    // Runs after each sync has been recorded, while the files are in the state sync saw.
    std::function<void()> onSync;
    void sync() override
    {
        FakeSystemActions::sync();
        if (onSync)
            onSync();
    }
};

// Counts the flushes of a stick copy and lets a test look at the files then.
class FlushProbe : public FileFlush
{
public:
    // Installs itself as the flush hook for its lifetime. The destructor removes it, so no later
    // code reaches a destroyed object.
    FlushProbe() { FileFlush::install(this); }
    ~FlushProbe() override { FileFlush::install(nullptr); }
    bool flush(int fd, const QString& path) override
    {
        // The hook runs before the real flush, so it sees the files as they are at that flush.
        ++count;
        if (onFlush)
            onFlush();
        return FileFlush::flush(fd, path);
    }
    std::function<void()> onFlush;
    int count = 0;
    // Listings taken by the test's hook. Each flush overwrites them, so they keep what the last
    // flush saw.
    QStringList onStick;
    QStringList onDisk;
};

// Creates a file, its folders included.
void writeText(const QString& path, const QByteArray& text)
{
    // Missing parent folders are made first, so any depth of path can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Fails the calling test when the file cannot be opened for writing.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray readText(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty result, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Relative paths of everything below `folder`, folders with a trailing "/".
QStringList listing(const QString& folder)
{
    QStringList out;
    const QDir base(folder);
    // Walks depth first in name order, so each folder comes right before its contents. Hidden and
    // system entries are included. A link to a folder is listed as a plain entry and is not
    // followed.
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::Name)) {
            const QString rel = base.relativeFilePath(e.absoluteFilePath());
            if (e.isDir() && !e.isSymLink()) {
                out << rel + QLatin1Char('/');
                walk(e.absoluteFilePath());
            } else {
                out << rel;
            }
        }
    };
    walk(folder);
    return out;
}

// A stand-in exporter: for every path of its one argument a result folder
// in "./ResStatistics" with two files, a line of noise and a "Done" line.
const QByteArray kGoodExporter =
    "IFS=,\n"
    "for f in $1; do\n"
    "  n=$(basename \"$f\" .db)\n"
    "  mkdir -p \"ResStatistics/report_$n/charts\"\n"
    "  echo \"$f\" > \"ResStatistics/report_$n/summary.csv\"\n"
    "  printf 'chart' > \"ResStatistics/report_$n/charts/hours.png\"\n"
    "  echo \"working on $f\"\n"
    "  echo \"Done $f\"\n"
    "done\n";

class ExportTest : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // Registers the range type, so that signal spies can store the QPair arguments of
        // sigExportData.
        qRegisterMetaType<Range>("QPair<QString,QString>");
        // The fixed clock gives "today" as 2024-05-10 and the stamp folder name
        // 2024-05-10_14.05.09.
        StationClock::setOverride(QDateTime(QDate(2024, 5, 10), QTime(14, 5, 9)));
        ASSERT_TRUE(QDir().mkpath(dayFolder()));
        // The stick's mount point, which must already exist as a folder.
        stick = PlatformPaths::mountPoint(-1);
        ASSERT_TRUE(QFileInfo(stick).isDir());
        // The runner and the probe are installed for every test and put back in TearDown.
        PlatformMode::setStationMode(true);
        CommandRunner::install(&runner);
        SystemActions::install(&probe);
    }

    void TearDown() override
    {
        CommandRunner::install(&qntest::commands());
        SystemActions::install(&qntest::actions());
        PlatformMode::setStationMode(false);
        StationClock::clearOverride();
        // Any program that was refused or started detached during the test fails it here.
        EXPECT_TRUE(runner.refused().isEmpty()) << runner.refused().join(' ').toStdString();
        KitScreenTest::TearDown();
    }

    QString dayFolder() const { return programDir.filePath(QStringLiteral("ResStatistics")); }
    // Named after the clock set in SetUp, so it matches the stamp the worker creates.
    QString stampFolder() const { return stick + QStringLiteral("/2024-05-10_14.05.09"); }

    void writeExporter(const QByteArray& body, bool executable = true)
    {
        const QString path = programDir.filePath(QString::fromLatin1(kExporterPath));
        // Before the body, the script writes its argument count, each argument in brackets, and
        // its working folder into files in the folder it was started in.
        ASSERT_TRUE(programDir.writeFile(QString::fromLatin1(kExporterPath),
                                         "#!/bin/sh\n"
                                         "printf '%s\\n' \"$#\" > exporter.args\n"
                                         "printf '[%s]\\n' \"$@\" >> exporter.args\n"
                                         "pwd > exporter.cwd\n"
                                         + body));
        // Without the execute bit the script cannot be started, which gives the "could not be
        // started" case.
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner);
    }

    void writeDayFiles(const QStringList& names)
    {
        for (const QString& n : names)
            writeText(QDir(dayFolder()).filePath(n), "day " + n.toUtf8());
    }

    // The stick's mount point listed in the mount table.
    void mountStick()
    {
        // Appends the stick's line to the mount table kept under the test root; the lines already
        // there are kept.
        const QByteArray table = programDir.readFile(QStringLiteral("root/proc/mounts"));
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/mounts"),
                                         table + "/dev/sdb1 " + stick.toUtf8() + " vfat rw 0 0\n"));
    }

    // What the exporter was started with: its argument count and arguments.
    QByteArray exporterArgs() const { return programDir.readFile(QStringLiteral("exporter.args")); }

    struct Run
    {
        // Each entry holds the two arguments of exportProgress: total, then done.
        QList<QList<QVariant>> progress;
        bool finished = false;
        bool ok = false;
        QString reason;
        int total = 0;
    };

    // work runs to its end on this thread. The spies hold what it emitted, and finished is true
    // only when finish came exactly once.
    Run runWorker(const Range& range, int timeoutMs = 20000, const QString& liveDate = QString())
    {
        ExportResultWorker worker;
        worker.target = stick;
        worker.timeoutMs = timeoutMs;
        worker.liveDate = liveDate;
        QSignalSpy progress(&worker, &ExportResultWorker::exportProgress);
        QSignalSpy finish(&worker, &ExportResultWorker::finish);
        worker.work(range);
        Run run;
        for (const QList<QVariant>& p : progress)
            run.progress << p;
        // ok and reason are read only when finish came exactly once.
        run.finished = finish.size() == 1;
        if (run.finished) {
            run.ok = finish.at(0).at(0).toBool();
            run.reason = finish.at(0).at(1).toString();
        }
        run.total = worker.total;
        return run;
    }

    // Only programs inside the test's program folder are allowed to run.
    ProgramFolderRunner runner{programDir.path()};
    SyncProbe probe;
    QString stick;
};

// ---------------------------------------------------------------------------
// The date-range dialog

using DateRangeDialogTest = ExportTest;

TEST_F(DateRangeDialogTest, OpensOnOneDayWithBothDatesToday)
{
    DateSeletDialog dialog(nullptr);
    // The dialog opens on mode 1, the one-day range, with both dates today.
    EXPECT_EQ(dialog.mode, 1);
    // Six range buttons with ids 0 to 5, each checked against its caption below.
    ASSERT_EQ(dialog.buttonGroup->buttons().size(), 6);
    EXPECT_EQ(dialog.buttonGroup->checkedId(), 1);
    const char* captions[] = {"自定义", "1天", "7天", "1个月", "6个月", "1年"};
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(dialog.buttonGroup->button(id)->text(), trDialog(captions[id])) << id;
    EXPECT_EQ(dialog.getDays(), Range("2024-05-10", "2024-05-10"));
    EXPECT_EQ(dialog.startDate->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(dialog.startDate->size(), QSize(330, 50));
    EXPECT_EQ(dialog.endDate->font().pixelSize(), 30);
    EXPECT_EQ(dialog.windowFlags(), Qt::Dialog | Qt::CustomizeWindowHint);
}

// The start of each range is today minus the period plus one day. Seven days from 2024-05-10 gives
// 05-04. One month from 2024-03-31 gives 02-29 plus one day, that is 03-01. One year from
// 2024-02-29 gives 2023-02-28 plus one day, that is 2023-03-01.
TEST_F(DateRangeDialogTest, EachRangeEndsTodayAndStartsTheDayAfterGoingBack)
{
    struct Row
    {
        QDate today;
        int id;
        QDate start;
    };
    const Row rows[] = {
        {QDate(2024, 5, 10), 1, QDate(2024, 5, 10)},
        {QDate(2024, 5, 10), 2, QDate(2024, 5, 4)},
        {QDate(2024, 1, 3), 2, QDate(2023, 12, 28)},
        // 29 February plus one day in a leap year.
        {QDate(2024, 3, 31), 3, QDate(2024, 3, 1)},
        {QDate(2024, 8, 31), 4, QDate(2024, 3, 1)},
        {QDate(2024, 2, 29), 5, QDate(2023, 3, 1)},
        {QDate(2025, 1, 1), 5, QDate(2024, 1, 2)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.today.toString(Qt::ISODate).toStdString() + " id " + std::to_string(r.id));
        // The last second of the day, so only the date may decide the range.
        StationClock::setOverride(QDateTime(r.today, QTime(23, 59, 59)));
        DateSeletDialog dialog(nullptr);
        dialog.buttonGroup->button(r.id)->click();
        EXPECT_EQ(dialog.mode, r.id);
        EXPECT_EQ(dialog.getDays(), Range(r.start.toString(Qt::ISODate), r.today.toString(Qt::ISODate)));
    }
}

TEST_F(DateRangeDialogTest, EditingADateMakesTheRangeCustomAndKeepsIt)
{
    DateSeletDialog dialog(nullptr);
    dialog.buttonGroup->button(2)->click();
    ASSERT_EQ(dialog.getDays(), Range("2024-05-04", "2024-05-10"));

    // Editing a date switches the dialog to mode 0 and checks button 0, keeping the other date.
    dialog.startDate->setDate(QDate(2024, 4, 1));
    EXPECT_EQ(dialog.mode, 0);
    EXPECT_EQ(dialog.buttonGroup->checkedId(), 0);
    EXPECT_EQ(dialog.getDays(), Range("2024-04-01", "2024-05-10"));

    dialog.endDate->setDate(QDate(2024, 4, 20));
    // Clicking the custom button again keeps the edited dates.
    dialog.buttonGroup->button(0)->click();
    EXPECT_EQ(dialog.getDays(), Range("2024-04-01", "2024-04-20"));

    // Back to a fixed range: the dates follow it again.
    dialog.buttonGroup->button(1)->click();
    EXPECT_EQ(dialog.getDays(), Range("2024-05-10", "2024-05-10"));
}

// The first caption must accept the dialog and the second reject it. The press happens once the
// dialog is shown, so exec returns.
TEST_F(DateRangeDialogTest, ConfirmAcceptsAndCancelRejects)
{
    for (const char* caption : {"确定", "取消"}) {
        SCOPED_TRACE(caption);
        DateSeletDialog dialog(nullptr);
        const QString text = trDialog(caption);
        qntest::whenShown(&dialog, [&] { qntest::press(&dialog, text); });
        const int result = dialog.exec();
        EXPECT_EQ(result, QString(caption) == "确定" ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST_F(DateRangeDialogTest, FitsInEveryLanguage)
{
    // Languages 0 to 6. Beyond language 0 the captions must differ from the untranslated text, and
    // every button must keep a 33 px font.
    for (int lan = 0; lan < 7; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        DateSeletDialog dialog(nullptr);
        ASSERT_TRUE(showActive(&dialog));
        if (lan > 0) {
            EXPECT_NE(trDialog("6个月"), QStringLiteral("6个月")) << "untranslated";
            EXPECT_NE(trDialog("开始时间"), QStringLiteral("开始时间")) << "untranslated";
        }
        for (QAbstractButton* b : dialog.buttonGroup->buttons())
            EXPECT_EQ(fontPixelSize(b), 33) << b->text().toStdString();
        render(&dialog, QStringLiteral("statistics_export_dates"));
        EXPECT_EQ(textFitFailures(&dialog), "");
        // Every text must have glyphs in its font.
        EXPECT_TRUE(textsWithoutGlyphs(&dialog).isEmpty()) << textsWithoutGlyphs(&dialog).join('\n').toStdString();
    }
}

// The export's messages in the message box.
TEST_F(DateRangeDialogTest, ExportMessagesFitTheMessageBox)
{
    // Each message is shown in a WarnBox in every language and must fit and have its glyphs.
    for (int lan = 0; lan < 7; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        const QList<QPair<QString, QString>> messages = {
            {QStringLiteral("started"), startMessage()},
            {QStringLiteral("failed"), lanStr(692)},
            {QStringLiteral("done"), lanStr(147)},
            {QStringLiteral("running"), lanStr(654)},
            // Not of the export: a statistics day kept aside for want of its day file.
            {QStringLiteral("day_not_filed"), lanStr(730)},
        };
        if (lan > 0) {
            EXPECT_NE(startMessage(), QStringLiteral("开始生产统计数据导出\n导出进度可在主界面右下角查看"));
        }
        // The failure and success texts must differ, so a shown prompt tells how the export ended.
        EXPECT_NE(lanStr(692), lanStr(147));
        for (const auto& m : messages) {
            SCOPED_TRACE(m.first.toStdString());
            WarnBox box(nullptr);
            box.setText(m.second);
            ASSERT_TRUE(showActive(&box));
            render(&box, QStringLiteral("statistics_export_message_") + m.first);
            EXPECT_EQ(textFitFailures(&box), "");
            EXPECT_EQ(missingGlyphs(box.textFont(), m.second), "");
            box.hide();
        }
    }
}

// ---------------------------------------------------------------------------
// The export worker with stand-in exporters

using ExportWorkerTest = ExportTest;

// The exporter gets one comma-joined argument. It holds "./ResStatistics/<date>.db" for each day
// file whose name is a valid date within the range, both ends included. "./ResStatistics.db" is
// added last when liveDate lies in the range. A reversed or unreadable range still runs the
// exporter, with an empty argument and a total of 0.
TEST_F(ExportWorkerTest, RunsTheExporterOnceOnTheDayFilesOfTheRange)
{
    struct Row
    {
        const char* name;
        Range range;
        QStringList files;
        QByteArray argument;
        QString liveDate = {};  // the statistics day of the live file, empty: today
    };
    const Row rows[] = {
        {"days inside the range",
         {"2024-05-01", "2024-05-03"},
         {"2024-04-30.db", "2024-05-01.db", "2024-05-03.db", "2024-05-04.db"},
         "./ResStatistics/2024-05-01.db,./ResStatistics/2024-05-03.db"},
        {"today adds the live file last",
         {"2024-05-09", "2024-05-10"},
         {"2024-05-08.db", "2024-05-09.db", "2024-05-10.db"},
         "./ResStatistics/2024-05-09.db,./ResStatistics/2024-05-10.db,./ResStatistics.db"},
        {"names that are no day, or would split the argument",
         {"2024-05-01", "2024-05-03"},
         {"notes.db", "2024-13-01.db", "2024-05-02.txt", "2024-05-02.x,y.db", "2024-05-02.db"},
         "./ResStatistics/2024-05-02.db"},
        {"start after end", {"2024-05-03", "2024-05-01"}, {"2024-05-02.db"}, ""},
        {"no day file", {"2024-05-01", "2024-05-03"}, {}, ""},
        {"not a date", {"", "2024/05/03"}, {"2024-05-02.db"}, ""},
        // Before the morning hour the live file still holds yesterday.
        {"the live file's day began yesterday",
         {"2024-05-09", "2024-05-09"},
         {"2024-05-08.db"},
         "./ResStatistics.db",
         "2024-05-09"},
        {"so it is not today's", {"2024-05-10", "2024-05-10"}, {"2024-05-08.db"}, "", "2024-05-09"},
    };
    writeExporter(kGoodExporter);
    mountStick();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QDir(dayFolder()).removeRecursively();
        QDir(stampFolder()).removeRecursively();
        QFile::remove(programDir.filePath("exporter.args"));
        writeDayFiles(r.files);
        // The folder is made again for the row with no day files, since writeDayFiles makes it
        // only for a file.
        QDir().mkpath(dayFolder());

        const Run run = runWorker(r.range, 20000, r.liveDate);
        // Total is the number of paths: commas plus one, or 0 for an empty argument. For example,
        // three paths give 3.
        const int total = r.argument.isEmpty() ? 0 : r.argument.count(',') + 1;
        // The argument count line is always 1, even when the argument itself is empty.
        EXPECT_EQ(exporterArgs(), "1\n[" + r.argument + "]\n");
        EXPECT_EQ(run.total, total);
        ASSERT_FALSE(run.progress.isEmpty());
        // The first progress report is the total with nothing done.
        EXPECT_EQ(run.progress.first(), (QList<QVariant>{total, 0}));
        EXPECT_TRUE(run.finished);
        EXPECT_TRUE(run.ok) << run.reason.toStdString();
        // The day files themselves stay where they are.
        for (const QString& f : r.files)
            EXPECT_TRUE(QFileInfo(QDir(dayFolder()).filePath(f)).isFile()) << f.toStdString();
    }
    // Started in the program folder.
    EXPECT_EQ(QFileInfo(QString::fromUtf8(programDir.readFile("exporter.cwd").trimmed())).canonicalFilePath(),
              QFileInfo(programDir.path()).canonicalFilePath());
    ASSERT_FALSE(runner.streamed().isEmpty());
    // The runner is asked to start the exporter by its absolute path inside the program folder.
    EXPECT_EQ(runner.streamed().first().first(), programDir.filePath(QString::fromLatin1(kExporterPath)));
}

// Only lines that begin exactly with "Done" on standard output count. The lower-case line, the
// indented line and the standard error line do not, so two day files give progress 0, 1, 2 of 2.
TEST_F(ExportWorkerTest, ProgressCountsTheLinesThatBeginWithDone)
{
    writeExporter("echo 'Done ./ResStatistics/2024-05-01.db'\n"
                  "echo 'done lower case'\n"
                  "echo ' Done indented'\n"
                  "echo 'noise' >&2\n"
                  "echo 'Done ./ResStatistics/2024-05-02.db'\n");
    writeDayFiles({"2024-05-01.db", "2024-05-02.db"});
    mountStick();
    const Run run = runWorker({"2024-05-01", "2024-05-02"});
    EXPECT_EQ(run.progress, (QList<QList<QVariant>>{{2, 0}, {2, 1}, {2, 2}}));
    EXPECT_TRUE(run.ok) << run.reason.toStdString();
}

// The results are copied into the stamp folder on the stick and then removed from the day folder.
// A report left from an earlier export goes along. A link and a name with ':' stay on the disk,
// and the link's target is never read.
TEST_F(ExportWorkerTest, ResultsGoToAStampFolderOnTheStickAndLeaveTheDisk)
{
    writeExporter(kGoodExporter);
    writeDayFiles({"2024-05-01.db", "2024-05-02.db"});
    // Left by an earlier export whose copy failed: it goes along now.
    writeText(dayFolder() + "/report_older/summary.csv", "older");
    // A link is not followed onto the stick.
    writeText(programDir.filePath("private/secret.txt"), "secret");
    ASSERT_TRUE(QFile::link(programDir.filePath("private"), dayFolder() + "/linked"));
    // A name no stick file system takes is left here.
    writeText(dayFolder() + "/bad:name/x.txt", "x");
    mountStick();

    // Every flush of the copy lists both folders through this probe.
    FlushProbe flushes;
    flushes.onFlush = [&] {
        flushes.onStick = listing(stampFolder());
        flushes.onDisk = listing(dayFolder());
    };
    const Run run = runWorker({"2024-05-01", "2024-05-02"});
    EXPECT_TRUE(run.ok) << run.reason.toStdString();

    const QStringList expected = {"report_2024-05-01/",
                                  "report_2024-05-01/charts/",
                                  "report_2024-05-01/charts/hours.png",
                                  "report_2024-05-01/summary.csv",
                                  "report_2024-05-02/",
                                  "report_2024-05-02/charts/",
                                  "report_2024-05-02/charts/hours.png",
                                  "report_2024-05-02/summary.csv",
                                  "report_older/",
                                  "report_older/summary.csv"};
    EXPECT_EQ(listing(stampFolder()), expected);
    EXPECT_EQ(readText(stampFolder() + "/report_2024-05-02/summary.csv"), "./ResStatistics/2024-05-02.db\n");
    EXPECT_EQ(readText(stampFolder() + "/report_2024-05-01/charts/hours.png"), "chart");
    EXPECT_EQ(readText(stampFolder() + "/report_older/summary.csv"), "older");
    // Flushed file by file and folder by folder (5 files; 5 result folders,
    // the stamp folder and the stick's root), the last flush with everything
    // on the stick and still on the disk.
    EXPECT_EQ(flushes.count, 5 + 7);
    EXPECT_EQ(flushes.onStick, expected);
    // At the last flush the results are still on the disk, so nothing is removed before the stick
    // holds it.
    EXPECT_TRUE(flushes.onDisk.contains("report_2024-05-01/charts/hours.png")) << flushes.onDisk.join(' ').toStdString();
    // Afterwards only the day files and the link are left.
    EXPECT_EQ(listing(dayFolder()),
              (QStringList{"2024-05-01.db", "2024-05-02.db", "bad:name/", "bad:name/x.txt", "linked"}));
    EXPECT_EQ(readText(programDir.filePath("private/secret.txt")), "secret");
}

TEST_F(ExportWorkerTest, AFailedExporterRunReportsWhyAndLeavesNothingBehind)
{
    struct Row
    {
        const char* name;
        QByteArray body;  // empty: no exporter at all
        bool executable;
        int timeoutMs;
        const char* reason;
    };
    // Every row must fail with a reason containing its text: a non-zero exit, too few or too many
    // "Done" lines, a hang past the timeout, a crash, or no way to start the exporter.
    const Row rows[] = {
        {"exit 1", "mkdir -p ResStatistics/partial\necho 'Done a'\necho 'Done b'\nexit 1\n", true, 20000,
         "exit code 1"},
        {"fewer files done than given", "mkdir -p ResStatistics/partial\necho 'Done a'\n", true, 20000,
         "1 of 2"},
        {"more done lines than files", "echo 'Done a'\necho 'Done b'\necho 'Done c'\n", true, 20000, "3 of 2"},
        {"hangs", "mkdir -p ResStatistics/partial\necho 'Done a'\nsleep 60\n", true, 1500, "did not end"},
        {"crashes", "mkdir -p ResStatistics/partial\nkill -SEGV $$\n", true, 20000, "crashed"},
        {"missing", "", true, 20000, "could not be started"},
        {"not executable", "echo 'Done a'\necho 'Done b'\n", false, 20000, "could not be started"},
    };
    mountStick();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QDir(dayFolder()).removeRecursively();
        // Removing the exporter first gives the "missing" row no file to start.
        QFile::remove(programDir.filePath(QString::fromLatin1(kExporterPath)));
        writeDayFiles({"2024-05-01.db", "2024-05-02.db"});
        writeText(dayFolder() + "/report_older/summary.csv", "older");
        if (!r.body.isEmpty())
            writeExporter(r.body, r.executable);
        // Resets the recorded actions, so the check below sees only this row's.
        probe.reset();

        QElapsedTimer clock;
        clock.start();
        const Run run = runWorker({"2024-05-01", "2024-05-02"}, r.timeoutMs);
        // The hanging row has a 1500 ms timeout; staying under 15 s shows the timeout ended it,
        // not its 60 s sleep.
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_TRUE(run.finished);
        EXPECT_FALSE(run.ok);
        EXPECT_TRUE(run.reason.contains(QLatin1String(r.reason))) << run.reason.toStdString();
        // Nothing reached the stick; the run's partial output is gone, what
        // lay there before stays for the next export.
        EXPECT_FALSE(QFileInfo::exists(stampFolder()));
        // No sync was recorded, since no copy to the stick took place.
        EXPECT_TRUE(probe.actions().isEmpty());
        EXPECT_EQ(listing(dayFolder()),
                  (QStringList{"2024-05-01.db", "2024-05-02.db", "report_older/", "report_older/summary.csv"}));
    }
}

// Each stick problem fails the export with its own reason. The stick keeps only what lay on it
// before, and the results stay in the day folder.
TEST_F(ExportWorkerTest, AStickThatIsGoneOrFullKeepsTheResultsHere)
{
    struct Row
    {
        const char* name;
        bool mounted;
        QString target;          // empty: the stick's mount point
        bool stampTakenByFile;
        bool resultOnStick;  // a result of the same name lies in the stamp folder
        const char* reason;
    };
    const Row rows[] = {
        {"no stick found", true, QStringLiteral("none"), false, false, "no stick"},
        {"pulled: only the empty mount folder is left", false, QString(), false, false, "no longer mounted"},
        {"the stamp name is taken on the stick", true, QString(), true, false, "could not create"},
        {"a result is on the stick already", true, QString(), false, true, "exists on the stick already"},
    };
    writeExporter(kGoodExporter);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The mount table is reset to the root line alone; mountStick adds the stick only where
        // the row says so.
        ASSERT_TRUE(programDir.writeFile("root/proc/mounts", "/dev/vda1 / ext4 rw,relatime 0 0\n"));
        if (r.mounted)
            mountStick();
        QDir(dayFolder()).removeRecursively();
        // The stick folder is emptied and made again for each row.
        QDir(stick).removeRecursively();
        QDir().mkpath(stick);
        writeDayFiles({"2024-05-01.db"});
        if (r.stampTakenByFile)
            writeText(stampFolder(), "a file");
        if (r.resultOnStick)
            writeText(stampFolder() + "/report_2024-05-01/mine.txt", "mine");

        ExportResultWorker worker;
        // "none" gives the worker an empty target, as when no stick is found.
        worker.target = r.target == QLatin1String("none") ? QString() : stick;
        QSignalSpy finish(&worker, &ExportResultWorker::finish);
        worker.work({"2024-05-01", "2024-05-01"});
        ASSERT_EQ(finish.size(), 1);
        EXPECT_FALSE(finish.at(0).at(0).toBool());
        EXPECT_TRUE(finish.at(0).at(1).toString().contains(QLatin1String(r.reason)))
            << finish.at(0).at(1).toString().toStdString();
        // Not written onto the system disk under the mount folder either.
        QStringList left;
        if (r.stampTakenByFile)
            left = QStringList{"2024-05-10_14.05.09"};
        if (r.resultOnStick)
            left = QStringList{"2024-05-10_14.05.09/", "2024-05-10_14.05.09/report_2024-05-01/",
                               "2024-05-10_14.05.09/report_2024-05-01/mine.txt"};
        EXPECT_EQ(listing(stick), left);
        EXPECT_TRUE(QFileInfo(dayFolder() + "/report_2024-05-01/charts/hours.png").isFile());
    }
}

TEST_F(ExportWorkerTest, RunAndPrintOutputLogsTheOutputAndTellsHowItEnded)
{
    struct Row
    {
        const char* name;
        QByteArray body;
        int timeoutMs;
        bool ok;
        const char* logged;
    };
    // runAndPrintOutput logs each output line and returns true only for exit code 0. With a 500 ms
    // timeout the 60 s sleep is cut off and "Process crashed!" is logged. A missing program
    // returns false.
    const Row rows[] = {
        {"exit 0", "echo first line\necho second line\n", 10000, true, "second line"},
        {"exit 2", "echo about to fail\nexit 2\n", 10000, false, "Process finished with exit code: 2"},
        {"too slow", "echo waiting\nsleep 60\n", 500, false, "Process crashed!"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(programDir.writeFile("tool.sh", "#!/bin/sh\n" + r.body));
        QFile::setPermissions(programDir.filePath("tool.sh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qntest::LogCapture log;
        EXPECT_EQ(runAndPrintOutput(programDir.filePath("tool.sh"), {"--flag"}, r.timeoutMs), r.ok);
        EXPECT_TRUE(log.contains(QString::fromLatin1(r.logged))) << log.dump();
    }
    EXPECT_FALSE(runAndPrintOutput(programDir.filePath("missing.sh"), {}, 1000));
}

// ---------------------------------------------------------------------------
// The page's export button and the end of an export

class PageExportTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // The global parameters point at the test's own object and are restored in TearDown.
        savedPara = gpWPara;
        gpWPara = &para;
        model = ResStatisticsParam::getInstance();
        // The model's day check, as its init makes it.
        if (!model->dayTimer) {
            model->dayTimer = new QTimer(model);
            model->dayTimer->setInterval(60000);
        }
        model->dayTimer->start();
        // An 08:00 start today makes the live file's day 2024-05-10.
        model->dayStart = quint32(QDateTime(QDate(2024, 5, 10), QTime(8, 0)).toSecsSinceEpoch());
    }

    void TearDown() override
    {
        // The page, the model and the stick monitor are process singletons
        // behind plain pointers; each test starts with fresh ones.
        delete StatisticsWidget::instance;
        StatisticsWidget::instance = nullptr;
        delete ResStatisticsParam::instance;
        ResStatisticsParam::instance = nullptr;
        delete DiskManager::_instance;
        DiskManager::_instance = nullptr;
        gpWPara = savedPara;
        ExportTest::TearDown();
    }

    // A FAT stick as udev shows it, already mounted on the station's point,
    // so finding it needs no command.
    void plugStick()
    {
        // A udev record for a USB partition with a FAT file system.
        ASSERT_TRUE(programDir.writeFile("root/run/udev/data/b8:17",
                                         "S:disk/by-uuid/FAT0-0001\n"
                                         "S:disk/by-path/pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0-part1\n"
                                         "E:ID_BUS=usb\nE:ID_FS_TYPE=vfat\nE:ID_FS_UUID=FAT0-0001\n"
                                         "E:DEVTYPE=partition\n"));
        // The link is relative, so from /dev/disk/by-uuid it leads to /dev/sdb1 under the test
        // root.
        ASSERT_TRUE(QFile::link("../../sdb1", programDir.rootPath("/dev/disk/by-uuid/FAT0-0001")));
        mountStick();
    }

    // Fails the test when a date dialog opens; closes it so nothing blocks.
    void forbidDateDialog()
    {
        // Checks the open windows every 10 ms.
        _dialogWatch = std::make_unique<QTimer>();
        QObject::connect(_dialogWatch.get(), &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<DateSeletDialog*>(w);
                if (dialog && dialog->isVisible()) {
                    ADD_FAILURE() << "the date dialog opened";
                    dialog->reject();
                }
            }
        });
        _dialogWatch->start(10);
    }

    // Chooses a range button and presses the caption in the date dialog.
    static void answerDateDialog(int rangeId, const char* caption)
    {
        const QString text = trDialog(caption);
        // Acts on the next date dialog shown: clicks the range button, then presses the caption.
        qntest::whenShown<DateSeletDialog>([rangeId, text](DateSeletDialog* d) {
            d->buttonGroup->button(rangeId)->click();
            qntest::press(d, text);
        });
    }

    void exportNow(StatisticsWidget* page)
    {
        // The page lives on this thread, so the slot runs before invokeMethod returns.
        ASSERT_TRUE(QMetaObject::invokeMethod(page, "SlotExportData"));
    }

    WizardPara para;
    WizardPara* savedPara = nullptr;
    ResStatisticsParam* model = nullptr;
    std::unique_ptr<QTimer> _dialogWatch;
};

// Runs with statistics switched on, then off. Seven days up to 2024-05-10 begin on 05-04, so 05-03
// is left out, while 05-08 and the live file are exported, two results in all. The day timer stops
// during the export and restarts at the end only when statistics are on.
TEST_F(PageExportTest, ExportsTheChosenDaysAndReportsTheEnd)
{
    for (int useStatistics : {1, 0}) {
        SCOPED_TRACE(useStatistics);
        para.isUseStatistics = useStatistics;
        model->dayTimer->start();
        QDir(stampFolder()).removeRecursively();
        writeExporter(kGoodExporter);
        writeDayFiles({"2024-05-03.db", "2024-05-08.db"});
        // The stick is plugged on the first pass only; later passes reuse it.
        if (!QFileInfo::exists(programDir.rootPath("/run/udev/data/b8:17")))
            plugStick();
        StatisticsWidget* page = StatisticsWidget::getInstance();
        QSignalSpy ranges(page, &StatisticsWidget::sigExportData);
        QSignalSpy progress(page, &StatisticsWidget::sigExportProgress);
        QSignalSpy finished(page, &StatisticsWidget::sigExportDataFinish);

        answerDateDialog(2, "确定");
        // The start message is expected before the export begins.
        qntest::prompts().expectMessage();  // started
        exportNow(page);
        ASSERT_EQ(ranges.size(), 1);
        EXPECT_EQ(ranges.at(0).at(0).value<Range>(), Range("2024-05-04", "2024-05-10"));
        EXPECT_FALSE(page->exportIdle);
        // The day check rests while the exporter may read the live file.
        EXPECT_FALSE(model->dayTimer->isActive());
        EXPECT_EQ(page->exportWorker->target, stick);
        // The live file's day comes from the model's 08:00 day start.
        EXPECT_EQ(page->exportWorker->liveDate, QStringLiteral("2024-05-10"));

        qntest::prompts().expectMessage();  // the end
        ASSERT_TRUE(qntest::waitFor([&] { return finished.size() == 1; }, 20000));
        EXPECT_TRUE(page->exportIdle);
        EXPECT_EQ(model->dayTimer->isActive(), useStatistics != 0);
        // The success text is shown after the start message.
        EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{startMessage(), lanStr(147)}));
        QList<QList<QVariant>> reports;
        for (const QList<QVariant>& p : progress)
            reports << p;
        EXPECT_EQ(reports, (QList<QList<QVariant>>{{2, 0}, {2, 1}, {2, 2}}));
        EXPECT_EQ(readText(stampFolder() + "/report_2024-05-08/summary.csv"), "./ResStatistics/2024-05-08.db\n");
        // The live file's report is named after ResStatistics.db.
        EXPECT_EQ(readText(stampFolder() + "/report_ResStatistics/summary.csv"), "./ResStatistics.db\n");
        EXPECT_FALSE(QFileInfo::exists(stampFolder() + "/report_2024-05-03"));
        qntest::prompts().verifyAndReset();
    }
}

// A failed export is shown as a failure and leaves nothing on the stick.
// The page hands the worker the device it chose with the mount point, so a
// second device mounted over that point while the exporter runs is one such
// failure; the results then stay here for the next export.
TEST_F(PageExportTest, AFailedExportIsShownAsAFailure)
{
    struct Row
    {
        const char* name;
        QByteArray exporter;
        bool resultsKept;
    };
    // In the second row the exporter mounts /dev/sdc1 over the stick's point, so the chosen device
    // /dev/sdb1 is no longer the one mounted there.
    const Row rows[] = {
        {"the exporter fails", "echo 'Done a'\nexit 1\n", false},
        {"a second device over the chosen stick",
         kGoodExporter + "printf '/dev/sdc1 %s vfat rw 0 0\\n' '" + stick.toUtf8() + "' >> root/proc/mounts\n", true},
    };
    para.isUseStatistics = 1;
    writeDayFiles({"2024-05-08.db"});
    plugStick();
    const QByteArray mounts = programDir.readFile(QStringLiteral("root/proc/mounts"));
    StatisticsWidget* page = StatisticsWidget::getInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the mount table with only the chosen stick.
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/mounts"), mounts));
        writeExporter(row.exporter);
        QSignalSpy finished(page, &StatisticsWidget::sigExportDataFinish);
        answerDateDialog(2, "确定");
        // Two prompts are expected: the start and the end.
        qntest::prompts().expectMessage();
        qntest::prompts().expectMessage();
        exportNow(page);
        EXPECT_EQ(page->exportWorker->target, stick);
        EXPECT_EQ(page->exportWorker->targetDevice, QStringLiteral("/dev/sdb1"));
        ASSERT_TRUE(qntest::waitFor([&] { return finished.size() == 1; }, 20000));
        EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{startMessage(), lanStr(692)}));
        qntest::prompts().verifyAndReset();
        EXPECT_TRUE(page->exportIdle);
        // Statistics are on, so the day timer runs again after the failure.
        EXPECT_TRUE(model->dayTimer->isActive());
        EXPECT_FALSE(QFileInfo::exists(stampFolder()));
        EXPECT_EQ(QFileInfo::exists(dayFolder() + "/report_2024-05-08/summary.csv"), row.resultsKept);
    }
}

TEST_F(PageExportTest, AnExportAlreadyRunningIsNotStartedAgain)
{
    plugStick();
    StatisticsWidget* page = StatisticsWidget::getInstance();
    // An export marked as running must give the running message, with no dialog and no range.
    page->exportIdle = false;
    QSignalSpy ranges(page, &StatisticsWidget::sigExportData);
    forbidDateDialog();
    qntest::prompts().expectMessage();
    exportNow(page);
    QTest::qWait(100);
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(654)});
    EXPECT_TRUE(ranges.isEmpty());
    EXPECT_FALSE(page->exportIdle);
}

// Without a stick a question is asked. A yes answer asks again, and a no answer ends it with
// nothing started.
TEST_F(PageExportTest, WithoutAStickItAsksAgainUntilTheAnswerIsNo)
{
    StatisticsWidget* page = StatisticsWidget::getInstance();
    QSignalSpy ranges(page, &StatisticsWidget::sigExportData);
    forbidDateDialog();
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectQuestion(false);
    exportNow(page);
    QTest::qWait(100);
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{lanStr(320), lanStr(320)}));
    EXPECT_TRUE(ranges.isEmpty());
    EXPECT_TRUE(page->exportIdle);
    EXPECT_TRUE(model->dayTimer->isActive());
}

// Cancelling the dialog shows no prompt and leaves the exporter unstarted, so it writes no
// argument file.
TEST_F(PageExportTest, ACancelledDateDialogStartsNothing)
{
    writeExporter(kGoodExporter);
    plugStick();
    StatisticsWidget* page = StatisticsWidget::getInstance();
    QSignalSpy ranges(page, &StatisticsWidget::sigExportData);
    answerDateDialog(3, "取消");
    exportNow(page);
    QTest::qWait(100);
    EXPECT_TRUE(ranges.isEmpty());
    EXPECT_TRUE(page->exportIdle);
    EXPECT_TRUE(model->dayTimer->isActive());
    EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
    EXPECT_TRUE(exporterArgs().isEmpty());
}

}  // namespace
