// The temperature export: the stick, its result folder, the exporter's
// argument list, and how each way the exporter can end reaches the caller.
// Stand-in exporters run through the real process runner in station mode.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "commandrunner.h"
#include "diskmanager.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "temperaturedata.h"
#include "testsupport.h"

namespace {

// Path of the exporter relative to the program folder; writeExporter puts scripts there, and the
// fake runner's scripted results are keyed on its program path.
const QString kExporter = QStringLiteral("cnt_net/export_temperature/export_temperature");
// The one question text each stick prompt must show; the tests compare every shown text against
// it.
const QString kStickQuestion = QStringLiteral("找不到U盘，是否插入U盘重试？");
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9, 42));

// Writes its arguments, one a line, and its working folder into the -dir folder.
const QByteArray kRecordingExporter =
    "#!/bin/sh\n"
    "dir=\"\"; prev=\"\"\n"
    "for a in \"$@\"; do [ \"$prev\" = \"-dir\" ] && dir=\"$a\"; prev=\"$a\"; done\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${dir}args.txt\"\n"
    "pwd > \"${dir}cwd.txt\"\n"
    "echo \"export finished\"\n";

// The device name comes from the last two characters of the uuid, so "A1B2-00C1" gives
// "/dev/sdC1". Any mountIndex below -1 (the tests use -2) leaves mountPath empty, which models a
// stick the monitor knows but that is not mounted; -1 and above map to a mount point.
UPanInfo stick(const QString& uuid, int mountIndex)
{
    UPanInfo info;
    info.uuid = uuid;
    info.device = QStringLiteral("/dev/sd%1").arg(uuid.right(2));
    info.bus = QStringLiteral("usb");
    info.mountPath = mountIndex < -1 ? QString() : PlatformPaths::mountPoint(mountIndex);
    return info;
}

// A file that cannot be opened gives an empty list, so the comparison fails instead of the test
// crashing. The single empty entry left by a final newline is dropped, so "a\nb\n" reads as
// {"a","b"}.
QStringList linesOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Folders on a mount point ("2024-..._result").
QStringList foldersOn(const QString& mount)
{
    // Sorted by name; because names start with the start time, first() is the earliest export.
    return QDir(mount).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Answers the stick question by running `onAsk` first (a stick is plugged in
// while the box is up) and then giving `answer`.
class StickQuestion : public PromptHook
{
public:
    // One scripted answer; prompt consumes the steps in list order, one per box shown.
    struct Step
    {
        std::function<void()> onAsk;
        int answer;
    };
    // Every text is recorded, even an unexpected one. A box that is not a question, or a box
    // beyond the scripted steps, fails the test and gets a default answer. onAsk runs before the
    // answer is returned, so a stick plugged in there is already listed when the export looks
    // again.
    PromptAnswer prompt(const PromptRequest& request) override
    {
        texts << request.text;
        PromptAnswer a;
        if (steps.isEmpty() || request.kind != PromptKind::Question) {
            ADD_FAILURE() << "unexpected box: " << request.text.toStdString();
            return a;
        }
        Step step = steps.takeFirst();
        if (step.onAsk)
            step.onAsk();
        a.result = step.answer;
        return a;
    }
    QList<Step> steps;
    QStringList texts;
};

// Each test gets its own DiskManager installed as the singleton and a fixed clock; TearDown puts
// the shared fakes and normal mode back.
class TemperatureExportTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        StationClock::setOverride(kNow);
        disks = std::make_unique<DiskManager>();
        // The singleton points at the fixture-owned manager. TearDown clears this pointer before
        // destroying the manager, so the pointer is never left dangling.
        DiskManager::_instance = disks.get();
    }

    void TearDown() override
    {
        // The export object is destroyed first, while the disk manager and runner it was used with
        // still exist.
        data.reset();
        DiskManager::_instance = nullptr;
        disks.reset();
        // Reinstalls the shared fake runner and prompts, undoing useRealRunner or a StickQuestion
        // hook, and turns station mode off so the next test starts from the defaults.
        CommandRunner::install(&qntest::commands());
        PromptHook::install(&qntest::prompts());
        PlatformMode::setStationMode(false);
        StationClock::clearOverride();
    }

    // The real runner, in station mode, for the stand-in exporters.
    void useRealRunner()
    {
        // The runner is a fixture member, so it outlives every TemperatureData that make()
        // creates.
        CommandRunner::install(&runner);
        PlatformMode::setStationMode(true);
    }

    // With executable false, only owner read and write are set; the "not executable" failure case
    // depends on this.
    void writeExporter(const QByteArray& script, bool executable = true)
    {
        ASSERT_TRUE(programDir.writeFile(kExporter, script));
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            perms |= QFile::ExeOwner;
        ASSERT_TRUE(QFile::setPermissions(programDir.filePath(kExporter), perms));
    }

    // Replacing the pointer destroys the previous object, so each loop case gets a fresh export
    // object. The returned reference is valid only until the next make() or TearDown.
    TemperatureData& make()
    {
        data = std::make_unique<TemperatureData>();
        return *data;
    }

    static struc_SearchCondition condition(int camera, int detect, const QDateTime& start,
                                           const QDateTime& end)
    {
        struc_SearchCondition c;
        c.camera = camera;
        c.detect = detect;
        c.roi = 4;  // never passed on
        c.startTime = start;
        c.endTime = end;
        return c;
    }

    // The first stick on /mnt0 under the test root, listed by the monitor
    // and in the mount table.
    QString plugStick(int mountIndex = 0, const QString& uuid = QStringLiteral("A1B2-00C1"))
    {
        // The stick has to be both in the monitor's list and in the mount table. The appended line
        // reads, for example, "/dev/sdC1 <mount point 0> vfat rw 0 0".
        const UPanInfo info = stick(uuid, mountIndex);
        disks->updateUPanInfo(info);
        const QByteArray table = programDir.readFile(QStringLiteral("root/proc/mounts"));
        programDir.writeFile(QStringLiteral("root/proc/mounts"),
                             table + (info.device + ' ' + info.mountPath + " vfat rw 0 0\n").toUtf8());
        return info.mountPath;
    }

    // Where the exporter writes an export started at `started`, before its
    // files go onto the stick.
    static QString staged(const QDateTime& started)
    {
        return PlatformPaths::programPath(QStringLiteral("cnt_net/workspace/temperature_export/"))
               + started.toString("yyyy-MM-dd_hh.mm.ss.zzz") + "_result/";
    }

    ProcessCommandRunner runner;
    std::unique_ptr<DiskManager> disks;
    std::unique_ptr<TemperatureData> data;
};

TEST_F(TemperatureExportTest, ExporterGetsTheRangeFiltersAndFolders)
{
    // The recording exporter writes args.txt and cwd.txt into the staged folder; the test reads
    // them from the stick folder, which also proves the files were moved there.
    useRealRunner();
    writeExporter(kRecordingExporter);
    const QString mount = plugStick();
    // Absolute program folder with a trailing slash, as expected after -w.
    const QString work = QDir(programDir.path()).absolutePath() + QLatin1Char('/');
    const QDateTime from(QDate(2024, 3, 5), QTime(8, 0));
    const QDateTime to(QDate(2024, 3, 5), QTime(17, 30));
    struct Case
    {
        const char* name;
        int camera;
        int detect;
        ExportType type;
        QStringList middle;  // between the range and -dir
        QStringList tail;    // after -w
    };
    // A camera or detection of 0 adds no -c or -d. Regular recording adds "-rm" "Regular
    // recording" after -w. The out-of-range ExportType(7) is expected to produce the same
    // arguments as all records.
    const std::vector<Case> cases = {
        {"everything", 0, 0, ExportAllRecords, {}, {}},
        {"camera, detection, regular recording", 3, 2, ExportRegularRecords,
         {"-c", "3", "-d", "2"}, {"-rm", "Regular recording"}},
        {"camera only", 8, 0, ExportAllRecords, {"-c", "8"}, {}},
        {"detection only, unknown kind acts as all", 0, 1, ExportType(7), {"-d", "1"}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts one minute after the previous one, so every case gets its own folder;
        // case 0 starts at kNow and yields the folder checked at the end.
        const QDateTime started = kNow.addSecs(60 * n++);
        StationClock::setOverride(started);
        const QString folder =
            mount + QLatin1Char('/') + started.toString("yyyy-MM-dd_hh.mm.ss.zzz") + "_result/";
        TemperatureData& d = make();
        QSignalSpy finished(&d, &TemperatureData::sigExportFinish);

        d.exportData(condition(c.camera, c.detect, from, to), c.type);
        // Still true right after the call, because the exporter runs asynchronously and reports
        // through the signal.
        EXPECT_TRUE(d.isExporting);
        ASSERT_TRUE(qntest::waitFor([&] { return finished.count() == 1; }, 10000));

        // Times use a colon before the milliseconds, so 08:00 becomes "2024-03-05 08:00:00:000".
        // The order is: -t from to, the filters, -dir staged, -w program folder, then the tail.
        EXPECT_EQ(linesOf(folder + "args.txt"),
                  QStringList({"-t", "2024-03-05 08:00:00:000", "2024-03-05 17:30:00:000"}) + c.middle
                      + QStringList({"-dir", staged(started), "-w", work}) + c.tail);
        // On the stick, no longer here.
        EXPECT_FALSE(QFileInfo::exists(staged(started)));
        // The exporter's working folder is the program folder, compared in canonical form.
        EXPECT_EQ(linesOf(folder + "cwd.txt"), QStringList{QDir(programDir.path()).canonicalPath()});
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        EXPECT_TRUE(d.lastExportOk);
        EXPECT_FALSE(d.isExporting);
    }
    // Four cases give four folders, and none overwrote another.
    EXPECT_EQ(foldersOn(mount).size(), int(cases.size()));
    EXPECT_EQ(foldersOn(mount).first(), QStringLiteral("2024-03-05_14.07.09.042_result"));
}

TEST_F(TemperatureExportTest, EveryWayTheExporterFailsEndsTheExportWithAFailure)
{
    useRealRunner();
    const QString mount = plugStick();
    struct Case
    {
        const char* name;
        QByteArray script;  // empty: no exporter at all
        bool executable;
        int timeoutMs;
        const char* logged;
    };
    // The last field is a fragment of the expected warning. The hang case uses a 600 ms limit so
    // that "sleep 30" gets cut off.
    const std::vector<Case> cases = {
        {"exit code 1", "#!/bin/sh\necho 'no records'\nexit 1\n", true, 10000, "ended with"},
        {"crash", "#!/bin/sh\nkill -SEGV $$\n", true, 10000, "crashed or ran out of time"},
        {"hang", "#!/bin/sh\nexec sleep 30\n", true, 600, "crashed or ran out of time"},
        {"missing", "", true, 10000, "could not be started"},
        {"not executable", "#!/bin/sh\necho 'export finished'\n", false, 10000, "could not be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's script, so the "missing" case really has no exporter.
        QFile::remove(programDir.filePath(kExporter));
        if (!c.script.isEmpty())
            writeExporter(c.script, c.executable);
        qntest::LogCapture log;
        TemperatureData& d = make();
        d.exportTimeoutMs = c.timeoutMs;
        // Preset to true, so reading false afterwards shows that this failure cleared it.
        d.lastExportOk = true;
        QSignalSpy finished(&d, &TemperatureData::sigExportFinish);
        // A receiver that starts again inside its slot is refused: the
        // flag falls only after the signal.
        int retries = 0;
        // The slot runs during the emission, while isExporting is still true, so its restart is
        // refused. One retry and one signal, checked after the extra wait, prove that no second
        // export began.
        QObject::connect(&d, &TemperatureData::sigExportFinish, &d, [&] {
            EXPECT_TRUE(d.isExporting);
            d.exportData(condition(0, 0, kNow, kNow), ExportAllRecords);
            ++retries;
        });

        QElapsedTimer clock;
        clock.start();
        d.exportData(condition(0, 0, kNow.addSecs(-3600), kNow), ExportAllRecords);
        // The call returns well before the exporter ends or times out.
        EXPECT_LT(clock.elapsed(), c.timeoutMs) << "the GUI does not wait for the exporter";
        EXPECT_TRUE(d.isExporting);
        ASSERT_TRUE(qntest::waitFor([&] { return finished.count() >= 1; }, 15000));
        // Gives a wrongly started retry time to emit a second signal.
        QTest::qWait(50);

        ASSERT_EQ(finished.count(), 1);
        EXPECT_FALSE(finished.at(0).at(0).toBool());
        EXPECT_FALSE(d.lastExportOk);
        EXPECT_FALSE(d.isExporting);
        EXPECT_EQ(retries, 1);
        EXPECT_TRUE(log.has(QtWarningMsg, QString::fromUtf8(c.logged))) << log.dump();
        // Destroys this case's export object before the next case swaps the exporter file.
        data.reset();
    }
}

TEST_F(TemperatureExportTest, SecondCallWhileTheExporterRunsDoesNothing)
{
    useRealRunner();
    writeExporter("#!/bin/sh\nexec sleep 30\n");
    const QString mount = plugStick();
    TemperatureData& d = make();
    // Short limit so the sleeping exporter is stopped and the test ends quickly.
    d.exportTimeoutMs = 800;
    QSignalSpy finished(&d, &TemperatureData::sigExportFinish);
    d.exportData(condition(0, 0, kNow.addSecs(-60), kNow), ExportAllRecords);
    // A second export started now would be named 5 s later, so a second staged folder would show
    // up below.
    StationClock::setOverride(kNow.addSecs(5));
    // No stick either: it would have asked.
    DiskManager::_instance = nullptr;
    d.exportData(condition(1, 1, kNow.addSecs(-60), kNow), ExportRegularRecords);
    DiskManager::_instance = disks.get();
    // staged(kNow) + ".." is the workspace folder; only the first export's folder exists there
    // while its exporter runs.
    EXPECT_EQ(foldersOn(staged(kNow) + ".."), QStringList{"2024-03-05_14.07.09.042_result"});
    // Nothing reaches the stick until the exporter ends.
    EXPECT_TRUE(foldersOn(mount).isEmpty());
    ASSERT_TRUE(qntest::waitFor([&] { return finished.count() == 1; }, 10000));
    // Waits so that a late second signal would be counted.
    QTest::qWait(100);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(d.isExporting);
}

TEST_F(TemperatureExportTest, AsksForAStickUntilOneIsMounted)
{
    StickQuestion question;
    PromptHook::install(&question);
    // The shared fake runner returns this scripted result instead of starting a process, so
    // neither the real runner nor station mode is needed here.
    qntest::commands().setResult(PlatformPaths::programPath(kExporter), CommandResult{true, true, 0, {}});
    const QString mount = PlatformPaths::mountPoint(2);
    // Each step answers 1. The first is asked with no stick, the second after a stick that is
    // known but unmounted, the third after a stick is mounted at index 2. All three boxes come
    // before exportData returns.
    question.steps = {
        {nullptr, 1},                                 // retried, still nothing
        {[&] { disks->updateUPanInfo(stick("KNOWN-0001", -2)); }, 1},  // known but not mounted
        {[&] { plugStick(2, "C0FF-EE02"); }, 1},
    };
    TemperatureData& d = make();
    QSignalSpy finished(&d, &TemperatureData::sigExportFinish);
    d.exportData(condition(0, 0, kNow.addSecs(-60), kNow), ExportAllRecords);

    EXPECT_EQ(question.texts, QStringList({kStickQuestion, kStickQuestion, kStickQuestion}));
    ASSERT_TRUE(qntest::waitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(foldersOn(mount), QStringList{"2024-03-05_14.07.09.042_result"});
    const QList<qntest::RecordedCommand> calls = qntest::commands().calls();
    ASSERT_EQ(calls.size(), 1);
    // The exporter is called only once, after the mount, and gets the staged folder.
    EXPECT_TRUE(calls.at(0).arguments.contains(staged(kNow)));
}

TEST_F(TemperatureExportTest, DeclinedStickQuestionEndsTheWaitWithoutAnExport)
{
    // The shared fake prompts decline the stick question.
    qntest::prompts().expectQuestion(false);
    TemperatureData& d = make();
    QSignalSpy finished(&d, &TemperatureData::sigExportFinish);
    d.exportData(condition(0, 0, kNow.addSecs(-60), kNow), ExportAllRecords);
    // After the call: the caller shows its wait box first.
    EXPECT_EQ(finished.count(), 0);
    // No exporter was started, so the flag never rose.
    EXPECT_FALSE(d.isExporting);
    ASSERT_TRUE(qntest::waitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(d.isExporting);
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
    // Covers every mount point, from index -1 up to kExtraMountPoints - 1.
    for (int i = -1; i < PlatformPaths::kExtraMountPoints; ++i)
        EXPECT_TRUE(foldersOn(PlatformPaths::mountPoint(i)).isEmpty());
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{kStickQuestion});
}

TEST_F(TemperatureExportTest, FirstMountedStickOfTheListIsUsed)
{
    qntest::commands().setResult(PlatformPaths::programPath(kExporter), CommandResult{true, true, 0, {}});
    disks->updateUPanInfo(stick("GONE-0001", -2));  // known, not mounted
    // Plugged in at index 3 before index 0. The export is expected on index 3, so the order of the
    // list, not the mount index, decides.
    plugStick(3, QStringLiteral("AAAA-0003"));
    plugStick(0, QStringLiteral("BBBB-0000"));
    TemperatureData& d = make();
    QSignalSpy finished(&d, &TemperatureData::sigExportFinish);
    d.exportData(condition(2, 0, kNow.addSecs(-60), kNow), ExportAllRecords);
    ASSERT_TRUE(qntest::waitFor([&] { return finished.count() == 1; }));

    const QList<qntest::RecordedCommand> calls = qntest::commands().calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0).program, programDir.filePath(kExporter));
    EXPECT_EQ(QDir(calls.at(0).workingDir).canonicalPath(), QDir(programDir.path()).canonicalPath());
    // With camera 2 and detection 0 the arguments start "-t", from, to, "-c", "2", which puts
    // "-dir" at index 5 and the staged folder at index 6.
    EXPECT_EQ(calls.at(0).arguments.mid(5, 2), (QStringList{"-dir", staged(kNow)}));
    EXPECT_EQ(foldersOn(PlatformPaths::mountPoint(3)), QStringList{"2024-03-05_14.07.09.042_result"});
    EXPECT_TRUE(foldersOn(PlatformPaths::mountPoint(0)).isEmpty());
}

TEST_F(TemperatureExportTest, FolderThatCannotBeMadeLeavesTheStickItself)
{
    // Stands in for the exporter by writing temperatures.csv into the folder after -dir.
    qntest::commands().setHandler([](const qntest::RecordedCommand& c) {
        const QString dir = c.arguments.at(c.arguments.indexOf(QStringLiteral("-dir")) + 1);
        QFile out(dir + "temperatures.csv");
        out.open(QIODevice::WriteOnly);
        out.write("t");
        out.close();
        return CommandResult{true, true, 0, {}};
    });
    const QString mount = plugStick(1);
    // A file where the folder would go.
    QFile blocker(mount + "/2024-03-05_14.07.09.042_result");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TemperatureData& d = make();
    QSignalSpy finished(&d, &TemperatureData::sigExportFinish);
    d.exportData(condition(0, 0, kNow.addSecs(-60), kNow), ExportAllRecords);
    ASSERT_TRUE(qntest::waitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(QFileInfo(mount + "/2024-03-05_14.07.09.042_result").isFile());
    EXPECT_TRUE(QFileInfo(mount + "/temperatures.csv").isFile());
}

}  // namespace
