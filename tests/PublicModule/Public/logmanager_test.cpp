/*
 * Tests the station's logging set-up from start to finish: a child run (LogManagerRun) starts
 * LogManager the way main does, carries out the actions it was given in order, and the fixture
 * then checks the files left under the log and log_stdout folders of a temporary programDir. Table
 * tests come first and cover the name helpers numberedLogIndex, logStampFromGlogTime and
 * interimLogName. Fixture helpers list, read and write entries in the log folder and match lines
 * that carry glog's prefix, so each case can assert the exact folder contents after one or more
 * runs. State passes between runs only through the files on disk.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <csignal>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "logmanager.h"
#include "testsupport.h"

namespace {

// The fixture resolves these against programDir; they name the same folders as the "./" paths that
// startConfig hands the child.
const QString kLogDir = QStringLiteral("cnt_net/workspace/log/");
const QString kStdoutDir = QStringLiteral("cnt_net/workspace/log_stdout/");

// The values main hands over at start-up.
LogManager_Config startConfig()
{
    LogManager_Config config;
    config.logDir = QStringLiteral("./cnt_net/workspace/log/");
    config.stdoutDir = QStringLiteral("./cnt_net/workspace/log_stdout/");
    // With logtostderr off, messages must reach the log files that the tests read.
    config.logtostderr = false;
    return config;
}

void startLogManager()
{
    // An earlier instance is only scheduled for deletion, so the "second" action builds a new
    // LogManager while the first one is still alive.
    if (LogManager::__instance != nullptr)
        LogManager::__instance->deleteLater();
    LogManager::__instance = new LogManager(startConfig());
}

// One run of the station's logging: start as main does, then act as told.
// "info:<text>", "critical", "messages", "second", "writer", "fatal", "segv".
QN_TEST_CHILD(LogManagerRun)
{
    // The crash cases must not leave core files behind.
    const rlimit noCore = {0, 0};
    // Soft and hard limits are both zero, so the segv and fatal actions end the child without
    // leaving a core file behind.
    setrlimit(RLIMIT_CORE, &noCore);

    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    startLogManager();
    // Actions run in the order given, so placing "fatal" before "info:after fatal" shows whether
    // anything still runs after a fatal message.
    for (const QString& action : args) {
        if (action.startsWith(QLatin1String("info:"))) {
            // mid(5) strips the "info:" prefix, so "info:hello" logs "hello".
            qInfo("%s", qPrintable(action.mid(5)));
        } else if (action == QLatin1String("critical")) {
            qCritical("this run logged an error");
        } else if (action == QLatin1String("messages")) {
            // Each logger supplies a made-up position: full paths, a bare file name, a null file
            // and an empty file. The test then checks that only the base name, or "unknow" when
            // the file is null or empty, appears in the line prefix.
            QMessageLogger("/src/station/caller.cpp", 41, nullptr).debug("debug text");
            QMessageLogger("/src/station/caller.cpp", 42, nullptr).info("info text");
            QMessageLogger("caller2.cpp", 7, nullptr).info("bare file name");
            QMessageLogger(nullptr, 9, nullptr).info("no file");
            QMessageLogger("", 10, nullptr).info("empty file");
            QMessageLogger("/src/station/caller.cpp", 43, nullptr).warning("warn text");
            QMessageLogger("/src/station/caller.cpp", 44, nullptr).critical("crit text");
            QMessageLogger("/src/station/caller.cpp", 45, nullptr)
                .info("%s", QStringLiteral("temp \u6E29\u5EA6 ok").toUtf8().constData());
        } else if (action == QLatin1String("second")) {
            startLogManager();
        } else if (action == QLatin1String("writer")) {
            // A length of 9 covers exactly "piece one", so the bytes after it must not be written.
            // The null pointer call and the negative length call must write nothing.
            SignalHandle("piece one|NOT PART OF IT", 9);
            SignalHandle(nullptr, 5);
            SignalHandle("negative", -1);
        } else if (action == QLatin1String("fatal")) {
            QMessageLogger("/src/station/caller.cpp", 46, nullptr).fatal("fatal text");
        } else if (action == QLatin1String("segv")) {
            // The child raises SIGSEGV against itself to reach the crash report.
            std::raise(SIGSEGV);
        }
    }
    // This is reached only when no action ended the process. The fatal and segv cases never return
    // 0 here.
    return 0;
}

class LogManagerTest : public qntest::ProgramDirTest
{
protected:
    // EXPECT rather than ASSERT keeps the test going when the child did not finish, so its files
    // are still checked; the child's output is printed to help diagnosis.
    qntest::ChildResult run(const QStringList& actions)
    {
        const qntest::ChildResult result =
            qntest::runChild(QStringLiteral("LogManagerRun"), actions, programDir.path());
        EXPECT_TRUE(result.finished) << result.output.constData();
        return result;
    }

    QString logPath(const QString& name = QString()) const
    {
        return programDir.filePath(kLogDir + name);
    }

    // Every entry of the log folder, links and hidden files included.
    QStringList logEntries() const
    {
        // Links and hidden or system entries are listed too, sorted by name, so the glog links and
        // stray files count in the exact-contents checks.
        return QDir(logPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                             | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }

    // The one glog file (not link) of a severity base ("LOG_", "ERROR_" ...).
    QString glogFile(const QString& base) const
    {
        // Symlinks are skipped, so only real files match. More than one match fails the test but
        // still returns the first; no match returns an empty string.
        QStringList found;
        for (const QString& name : logEntries()) {
            if (name.startsWith(base) && name.endsWith(QLatin1String(".log"))
                && !QFileInfo(logPath(name)).isSymLink())
                found << name;
        }
        EXPECT_LE(found.size(), 1) << qPrintable(found.join(QLatin1Char(' ')));
        return found.isEmpty() ? QString() : found.first();
    }

    QByteArray readLog(const QString& name) const
    {
        QFile file(logPath(name));
        // A missing or unreadable file reads as an empty array, so a content check fails instead
        // of aborting.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeLog(const QString& name, const QByteArray& content) const
    {
        // On failure the ASSERT leaves only this helper; gtest still records the failure against
        // the calling test.
        ASSERT_TRUE(programDir.writeFile(kLogDir + name, content)) << qPrintable(name);
    }

    static bool hasLine(const QByteArray& log, const QString& pattern)
    {
        // Multiline mode makes ^ and $ match at each line's start and end, so a pattern built from
        // them must match a single whole log line.
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        return re.match(QString::fromUtf8(log)).hasMatch();
    }

    static QString programShortName()
    {
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    }

    // "LOG_20240102-030405.123.log" -> "20240102_030405"
    static QString stampOf(const QString& glogName)
    {
        return glogName.section(QLatin1Char('_'), 1).section(QLatin1Char('.'), 0, 0).replace(
            QLatin1Char('-'), QLatin1Char('_'));
    }
};

// glog's line prefix: severity letter, date, time, thread id, then the position.
const QString kPrefix = QStringLiteral("\\d{8} \\d\\d:\\d\\d:\\d\\d\\.\\d{6} +\\d+ ");

}  // namespace

// The rows require exactly four parts split by underscores, with a plain decimal first. A sign, a
// space, a leading letter, an empty number or a value beyond int range gives -1. Leading zeros are
// read normally, so "007" gives 7.
TEST(LogNames, NumberedIndex)
{
    struct Case
    {
        const char* name;
        int expected;
        const char* row;
    };
    const Case cases[] = {
        {"7_LOG_20240102_030405.txt", 7, "log file"},
        {"0_ERROR_20240102_030405.txt", 0, "zero counts"},
        {"12_LOG__.txt", 12, "empty parts are kept"},
        {"007_LOG_20240102_030405.txt", 7, "leading zeros"},
        {"X_LOG_20240102_030405.txt", -1, "in-between name"},
        {"-1_LOG_20240102_030405.txt", -1, "negative"},
        {"+3_LOG_20240102_030405.txt", -1, "sign"},
        {" 3_LOG_20240102_030405.txt", -1, "space"},
        {"_LOG_20240102_030405.txt", -1, "empty number"},
        {"99999999999_LOG_20240102_030405.txt", -1, "number too large"},
        {"7_LOG_20240102.txt", -1, "three parts"},
        {"7_LOG_2024_01_02.txt", -1, "five parts"},
        {"LOG_20240102-030405.1234.log", -1, "glog file"},
        {"", -1, "empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberedLogIndex(QString::fromLatin1(c.name)), c.expected) << c.row;
}

// A valid time only has its '-' changed to '_'. An impossible date or clock, the wrong length or
// separator, or a non-digit gives an empty string. The daylight-saving row shows that a
// local-clock gap is not rejected.
TEST(LogNames, GlogTimeToStamp)
{
    struct Case
    {
        const char* glogTime;
        const char* expected;
        const char* row;
    };
    const Case cases[] = {
        {"20240102-030405", "20240102_030405", "plain"},
        {"20240229-235959", "20240229_235959", "leap day"},
        {"20240331-023000", "20240331_023000", "hour skipped by daylight saving in Europe"},
        {"20230229-000000", "", "no such day"},
        {"20241301-000000", "", "month 13"},
        {"20240102-240000", "", "hour 24"},
        {"20240102-036000", "", "minute 60"},
        {"20240102_030405", "", "wrong separator"},
        {"20240102-03040", "", "short"},
        {"20240102-0304055", "", "long"},
        {"+0240102-030405", "", "sign in the year"},
        {"2024 102-030405", "", "space"},
        {"", "", "empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logStampFromGlogTime(QString::fromLatin1(c.glogTime)), QString::fromLatin1(c.expected))
            << c.row;
}

// A name with two parts maps to X_, then ERROR or LOG depending on errorMark, then the stamp from
// the second part up to its first dot. For example, "my_notes.txt" gives the unreadable time
// "notes" and so "X_ERROR_.txt". A WARNING file still maps to LOG, and one or three parts give an
// empty string.
TEST(LogNames, InterimName)
{
    struct Case
    {
        const char* name;
        bool errorMark;
        const char* expected;
        const char* row;
    };
    const Case cases[] = {
        {"LOG_20240102-030405.1234.log", false, "X_LOG_20240102_030405.txt", "info file"},
        {"LOG_20240102-030405.1234.log", true, "X_ERROR_20240102_030405.txt", "error mark"},
        {"WARNING_20240102-030405.1234.log", false, "X_LOG_20240102_030405.txt", "older warning file"},
        {"LOG_20240102-030405", false, "X_LOG_20240102_030405.txt", "no dot"},
        {"LOG_garbage.1234.log", false, "X_LOG_.txt", "time unreadable"},
        {"my_notes.txt", true, "X_ERROR_.txt", "two parts, no time"},
        {"notes.txt", false, "", "one part"},
        {"a_b_c.txt", false, "", "three parts"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interimLogName(QString::fromLatin1(c.name), c.errorMark), QString::fromLatin1(c.expected))
            << c.row;
}

TEST_F(LogManagerTest, FirstStartCreatesBothFoldersAndRenamesNothing)
{
    const qntest::ChildResult result = run({QStringLiteral("info:hello")});
    EXPECT_EQ(result.exitCode, 0) << result.output.constData();

    EXPECT_TRUE(QFileInfo(programDir.filePath(kStdoutDir)).isDir());
    const QString logFile = glogFile(QStringLiteral("LOG_"));
    ASSERT_FALSE(logFile.isEmpty());
    // The name glog chose must have the form severity base, date-time, dot, number, ".log".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^LOG_\\d{8}-\\d{6}\\.\\d+\\.log$")).match(logFile).hasMatch())
        << qPrintable(logFile);
    const QString link = programShortName() + QStringLiteral(".INFO");
    EXPECT_EQ(logEntries(), QStringList({logFile, link}));
    EXPECT_TRUE(QFileInfo(logPath(link)).isSymLink());
    EXPECT_TRUE(readLog(logFile).contains("] hello\n"));
}

TEST_F(LogManagerTest, ForwardsQtMessagesWithTheirSeverityAndPosition)
{
    const qntest::ChildResult result = run({QStringLiteral("messages")});
    EXPECT_EQ(result.exitCode, 0) << result.output.constData();

    const QByteArray info = readLog(glogFile(QStringLiteral("LOG_")));
    const QByteArray error = readLog(glogFile(QStringLiteral("ERROR_")));
    ASSERT_FALSE(info.isEmpty());
    ASSERT_FALSE(error.isEmpty());

    EXPECT_TRUE(hasLine(info, QStringLiteral("^I") + kPrefix + QStringLiteral("caller\\.cpp:42\\] info text$")));
    EXPECT_TRUE(hasLine(info, QStringLiteral("^I") + kPrefix + QStringLiteral("caller2\\.cpp:7\\] bare file name$")));
    EXPECT_TRUE(hasLine(info, QStringLiteral("^I") + kPrefix + QStringLiteral("unknow:9\\] no file$")));
    EXPECT_TRUE(hasLine(info, QStringLiteral("^I") + kPrefix + QStringLiteral("unknow:10\\] empty file$")));
    EXPECT_TRUE(hasLine(info, QStringLiteral("^I") + kPrefix
                                  + QStringLiteral("caller\\.cpp:43\\] ---warning--- warn text$")));
    EXPECT_TRUE(hasLine(info, QStringLiteral("^I") + kPrefix
                                  + QStringLiteral("caller\\.cpp:45\\] temp \u6E29\u5EA6 ok$")));
    // The directory part of a position never reaches the file; only the base name is kept.
    EXPECT_FALSE(info.contains("/src/station"));

    // Critical: the logging module's own position, and a tab before the text.
    EXPECT_TRUE(hasLine(error, QStringLiteral("^E") + kPrefix + QStringLiteral("logmanager\\.cpp:\\d+\\] \tcrit text$")));
    // A critical message goes to ERROR_ under logmanager's own position, not the caller's. A
    // warning stays out of the error file and appears in LOG_ marked ---warning---.
    EXPECT_FALSE(error.contains("caller.cpp:44"));
    EXPECT_FALSE(error.contains("warn text"));

    // Debug messages are dropped from every file, links included.
    for (const QString& name : logEntries())
        EXPECT_FALSE(readLog(name).contains("debug text")) << qPrintable(name);
    // Nothing was logged as fatal in this run, so no FATAL_ file may exist.
    EXPECT_TRUE(glogFile(QStringLiteral("FATAL_")).isEmpty());
}

TEST_F(LogManagerTest, FatalMessageEndsTheProcessAtFatalSeverity)
{
    const qntest::ChildResult result = run({QStringLiteral("fatal"), QStringLiteral("info:after fatal")});
    EXPECT_NE(result.exitCode, 0);

    const QByteArray fatal = readLog(glogFile(QStringLiteral("FATAL_")));
    EXPECT_TRUE(hasLine(fatal, QStringLiteral("^F") + kPrefix + QStringLiteral("logmanager\\.cpp:\\d+\\] \tfatal text$")))
        << fatal.constData();
    // The info action that follows the fatal one must not appear, so the fatal message ends the
    // run at that point.
    EXPECT_FALSE(readLog(glogFile(QStringLiteral("LOG_"))).contains("after fatal"));
}

TEST_F(LogManagerTest, CrashSignalIsReportedInTheErrorLog)
{
    const qntest::ChildResult result = run({QStringLiteral("info:running"), QStringLiteral("segv")});
    EXPECT_NE(result.exitCode, 0);

    // The crash report is written as an E line under logmanager's position and begins "***
    // SIGSEGV".
    const QByteArray error = readLog(glogFile(QStringLiteral("ERROR_")));
    EXPECT_TRUE(hasLine(error, QStringLiteral("^E") + kPrefix + QStringLiteral("logmanager\\.cpp:\\d+\\] \\*\\*\\* SIGSEGV")))
        << error.constData();
}

TEST_F(LogManagerTest, FailureWriterLogsExactlyTheGivenBytes)
{
    const qntest::ChildResult result = run({QStringLiteral("writer")});
    EXPECT_EQ(result.exitCode, 0) << result.output.constData();

    const QByteArray error = readLog(glogFile(QStringLiteral("ERROR_")));
    EXPECT_TRUE(hasLine(error, QStringLiteral("^E") + kPrefix + QStringLiteral("logmanager\\.cpp:\\d+\\] piece one$")))
        << error.constData();
    EXPECT_FALSE(error.contains("NOT PART"));
    EXPECT_FALSE(error.contains("negative"));
}

// Run one logs a critical message, which leaves WARNING_ and ERROR_ files. At run two its LOG_
// file becomes 1_ERROR_<stamp>.txt, keeping the info content, and its other glog files disappear.
// Run two has no error, so run three turns its file into 2_LOG_<stamp>. That leaves four entries:
// two numbered files, the new LOG_ file and the link.
TEST_F(LogManagerTest, NextStartsRotateTheFormerRunsIntoNumberedFiles)
{
    EXPECT_EQ(run({QStringLiteral("info:run one"), QStringLiteral("critical")}).exitCode, 0);
    const QString first = glogFile(QStringLiteral("LOG_"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(glogFile(QStringLiteral("WARNING_")).isEmpty());
    ASSERT_FALSE(glogFile(QStringLiteral("ERROR_")).isEmpty());

    EXPECT_EQ(run({QStringLiteral("info:run two")}).exitCode, 0);
    const QString second = glogFile(QStringLiteral("LOG_"));
    const QString firstKept = QStringLiteral("1_ERROR_") + stampOf(first) + QStringLiteral(".txt");
    EXPECT_EQ(logEntries(), QStringList({firstKept, second, programShortName() + QStringLiteral(".INFO")}));
    EXPECT_TRUE(readLog(firstKept).contains("] run one\n"));
    EXPECT_TRUE(readLog(second).contains("] run two\n"));

    EXPECT_EQ(run({QStringLiteral("info:run three")}).exitCode, 0);
    const QString secondKept = QStringLiteral("2_LOG_") + stampOf(second) + QStringLiteral(".txt");
    EXPECT_TRUE(QFileInfo::exists(logPath(firstKept)));
    EXPECT_TRUE(readLog(secondKept).contains("] run two\n"));
    EXPECT_EQ(logEntries().size(), 4) << qPrintable(logEntries().join(QLatin1Char(' ')));
}

TEST_F(LogManagerTest, KeepsTwentyNumberedFilesAndRenumbersThem)
{
    // 25 kept files of earlier runs, and the previous run's glog file.
    for (int n = 1; n <= 25; ++n) {
        // Every third file is ERROR, so renumbering must keep each file's kind. For example, old
        // file 9 becomes 3_ERROR_..._000009.
        const QString kind = n % 3 == 0 ? QStringLiteral("ERROR") : QStringLiteral("LOG");
        writeLog(QStringLiteral("%1_%2_20240101_0000%3.txt").arg(n).arg(kind).arg(n, 2, 10, QLatin1Char('0')),
                 QByteArray("old ") + QByteArray::number(n));
    }
    // This file has no ERROR_ partner, so it becomes a LOG kept file with the newest number.
    writeLog(QStringLiteral("LOG_20240102-030405.4242.log"), "previous run");

    EXPECT_EQ(run({}).exitCode, 0);

    QStringList expected;
    // There are 25 old files plus the previous run, 26 in all. Keeping 20 drops the six oldest, so
    // old k+6 becomes k for k from 1 to 19, and the previous run becomes 20.
    for (int k = 1; k <= 19; ++k) {
        const int old = k + 6;
        const QString kind = old % 3 == 0 ? QStringLiteral("ERROR") : QStringLiteral("LOG");
        const QString name =
            QStringLiteral("%1_%2_20240101_0000%3.txt").arg(k).arg(kind).arg(old, 2, 10, QLatin1Char('0'));
        expected << name;
        EXPECT_EQ(readLog(name), QByteArray("old ") + QByteArray::number(old)) << qPrintable(name);
    }
    expected << QStringLiteral("20_LOG_20240102_030405.txt");
    EXPECT_EQ(readLog(expected.last()), QByteArray("previous run"));
    // This run logs nothing, and the expected list holds no glog file or link from it; the list is
    // sorted to match logEntries' name order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(logEntries(), expected);
}

TEST_F(LogManagerTest, DeletesStrayNamesWithADotAndKeepsOthers)
{
    writeLog(QStringLiteral("notes.txt"), "notes");
    writeLog(QStringLiteral("my_notes.txt"), "two parts");
    writeLog(QStringLiteral(".hidden"), "hidden");
    writeLog(QStringLiteral("README"), "no dot");
    ASSERT_TRUE(QDir().mkpath(logPath(QStringLiteral("archive.d"))));
    writeLog(QStringLiteral("LOG_garbage.77.log"), "unreadable time");

    // notes.txt, my_notes.txt, .hidden and the unreadable LOG_ file must go, while README, which
    // has no dot, and the folder archive.d stay.
    EXPECT_EQ(run({}).exitCode, 0);

    // The two names that only reach an in-between name with an empty time are
    // removed when renumbering.
    EXPECT_EQ(logEntries(), QStringList({QStringLiteral("README"), QStringLiteral("archive.d")}));
}

TEST_F(LogManagerTest, StdoutFolderKeepsTheFiftyNewest)
{
    // Because 37 and 60 share no factor, (i * 37) % 60 gives each of the 60 files a different age
    // from 0 to 59 minutes. For example, i = 1 gets 37 and i = 2 gets 14. Files aged under 50 are
    // the fifty newest.
    const QDateTime base = QDateTime::currentDateTime().addDays(-10);
    QStringList newest;
    for (int i = 0; i < 60; ++i) {
        // Age order differs from name order.
        const int age = (i * 37) % 60;
        const QString name = QStringLiteral("out-%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        QFile file(programDir.filePath(kStdoutDir + name));
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();  // a later buffered write would touch the time again
        // Each minute of age puts the modification time 60 seconds further back from base.
        ASSERT_TRUE(file.setFileTime(base.addSecs(-60 * age), QFileDevice::FileModificationTime));
        if (age < 50)
            newest << name;
    }
    // Hidden files are not counted and not pruned.
    QFile hidden(programDir.filePath(kStdoutDir + QStringLiteral(".old")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    // .old is far older than every other file but must survive, because hidden files are neither
    // counted nor pruned.
    ASSERT_TRUE(hidden.setFileTime(base.addDays(-100), QFileDevice::FileModificationTime));
    hidden.close();

    EXPECT_EQ(run({}).exitCode, 0);

    // Names are zero-padded, so the order newest was built in is already name order.
    EXPECT_EQ(QDir(programDir.filePath(kStdoutDir)).entryList(QDir::Files, QDir::Name), newest);
    EXPECT_TRUE(QFileInfo::exists(programDir.filePath(kStdoutDir + QStringLiteral(".old"))));
}

// The INFO and ERROR links point to files inside the folder; the WARNING link points outside by an
// absolute path, and the FATAL link points to the sibling folder. After the run every link is
// gone, the files outside are unchanged, and the previous LOG_ file survives as 1_ERROR_, since an
// ERROR_ file existed.
TEST_F(LogManagerTest, LinkPointingOutsideTheLogFolderRemovesOnlyTheLink)
{
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("outside/keep.txt"), "keep me"));
    ASSERT_TRUE(programDir.writeFile(kStdoutDir + QStringLiteral("neighbour.txt"), "neighbour"));
    writeLog(QStringLiteral("LOG_20240101-000000.1.log"), "previous info");
    writeLog(QStringLiteral("ERROR_20240101-000000.1.log"), "previous error");
    ASSERT_TRUE(QFile::link(QStringLiteral("LOG_20240101-000000.1.log"), logPath(QStringLiteral("station.INFO"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("ERROR_20240101-000000.1.log"), logPath(QStringLiteral("station.ERROR"))));
    ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("outside/keep.txt")),
                            logPath(QStringLiteral("station.WARNING"))));
    // A sibling folder whose name begins like the log folder's is still outside.
    ASSERT_TRUE(QFile::link(QStringLiteral("../log_stdout/neighbour.txt"), logPath(QStringLiteral("other.FATAL"))));

    EXPECT_EQ(run({}).exitCode, 0);

    EXPECT_EQ(programDir.readFile(QStringLiteral("outside/keep.txt")), QByteArray("keep me"));
    EXPECT_EQ(programDir.readFile(kStdoutDir + QStringLiteral("neighbour.txt")), QByteArray("neighbour"));
    EXPECT_EQ(logEntries(), QStringList({QStringLiteral("1_ERROR_20240101_000000.txt")}));
    EXPECT_EQ(readLog(QStringLiteral("1_ERROR_20240101_000000.txt")), QByteArray("previous info"));
}

TEST_F(LogManagerTest, SecondLogManagerKeepsTheRunningSetUp)
{
    // The second LogManager is built between two info messages, so both must reach the same live
    // file.
    const qntest::ChildResult result =
        run({QStringLiteral("info:first"), QStringLiteral("second"), QStringLiteral("info:after")});
    EXPECT_EQ(result.exitCode, 0) << result.output.constData();

    // The live file was neither renamed nor replaced.
    const QString logFile = glogFile(QStringLiteral("LOG_"));
    const QByteArray log = readLog(logFile);
    EXPECT_TRUE(log.contains("] first\n"));
    EXPECT_TRUE(log.contains("] after\n"));
    // The second set-up reports through a warning line that glog is already initialised, and the
    // folder keeps one LOG_ file and its link.
    EXPECT_TRUE(log.contains("] ---warning--- glog is already initialised"));
    EXPECT_EQ(logEntries(), QStringList({logFile, programShortName() + QStringLiteral(".INFO")}));
}
