// A station stopped by its service manager (SIGTERM) while it writes records
// and result images: everything handed over reaches the disk, the record
// database stays whole and the program ends with exit code 0.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "logmanager.h"
#include "parametermanager.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "recorddbfixture.h"
#include "saveimageworker.h"
#include "stationshutdown.h"
#include "testsupport.h"

namespace {

constexpr int kRecordsBeforeStop = 2000;
constexpr int kImageEvery = 100;  // one result image per this many records

const QString kRecordText = QStringLiteral("shutdown record %1");

// The station's order: signals watched, glog, the databases and the record
// writer (ParameterManager), the image saver on its thread. The drain steps
// are those of FLushAll that concern them. Records and images are handed
// over on the GUI thread until the stop; SIGTERM comes from another thread
// while the writer is busy.
QN_TEST_CHILD(StopWhileWritingRecords)
{
    // The body runs in the child process the parent test starts through runChild, and
    // kill(getpid()) later signals only that process, so the SIGTERM never reaches the test runner
    // itself.
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    PlatformMode::setStationMode(false);
    PlatformPaths::setRoot(QDir::current().filePath(QStringLiteral("root")));
    PlatformPaths::setProgramDir(QDir::currentPath());

    // Signal watching is set up before any writer starts; if it fails the child returns 2, which
    // the parent's exit-code check reports.
    StationShutdown shutdown;
    if (!shutdown.watchTerminationSignals())
        return 2;
    LogManager_Config config;
    config.logDir = QStringLiteral("./cnt_net/workspace/log/");
    config.stdoutDir = QStringLiteral("./cnt_net/workspace/log_stdout/");
    config.logtostderr = false;
    // Both log folders are relative to the working directory, the program dir the parent passes to
    // runChild, which is where the parent reads the log files afterwards.
    LogManager::__instance = new LogManager(config);

    ParameterManager* manager = ParameterManager::getInstance();
    manager->init();
    manager->start();

    QThread saverThread;
    auto* saver = new SaveImageWorker(1000, 1000);
    // init is connected to started, so the worker sets itself up on the saver thread rather than
    // on the GUI thread that made it.
    saver->moveToThread(&saverThread);
    QObject::connect(&saverThread, &QThread::started, saver, &SaveImageWorker::init);
    saverThread.start();

    // The same relative folder the parent lists for .jpg files, made up front so the saver has a
    // place to write.
    const QString imageDir = QDir::current().filePath(QStringLiteral("alarmimage/camera1/detect1/OK"));
    QDir().mkpath(imageDir);
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::darkGreen);

    // handed is atomic because the stopper thread polls it while the timer lambda on the GUI
    // thread raises it; images is touched only on the GUI thread and read after exec returns.
    std::atomic<int> handed{0};
    int images = 0;
    QTimer producer;
    // With interval 0 the timeout fires on each pass of the event loop, so records are handed over
    // as fast as the loop turns until the stop.
    producer.setInterval(0);
    QObject::connect(&producer, &QTimer::timeout, [&] {
        const int n = handed.load();
        manager->InsertRecord(kRecordText.arg(n), QStringLiteral("info"));
        // Records 0, 100, 200 and so on also queue an image, so the 2000 records before the stop
        // bring at least 20 images.
        if (n % kImageEvery == 0) {
            stru_saveImage job;
            job.dir = imageDir;
            job.name = QStringLiteral("image-%1").arg(n);
            job.isOK = true;
            job.image = picture;
            saver->enqueue(job);
            ++images;
        }
        // The count goes up only after the record and any image were handed over, so neither the
        // stopper nor the printed line counts a record that InsertRecord has not yet received.
        handed = n + 1;
    });

    // Stopping the producer comes before the drain steps, so handed and images no longer change
    // while the saver and the databases are drained, and the printed counts match what was
    // drained.
    shutdown.addStep(QStringLiteral("stop handing over"), [&] { producer.stop(); });
    shutdown.addStep(QStringLiteral("image saver"), [&] {
        saver->cleanup();
        saverThread.quit();
        saverThread.wait();  // a batch its own tick took is finished too
    });
    shutdown.addStep(QStringLiteral("databases"), [&] { manager->releaseDB(); });

    std::thread stopper([&handed] {
        while (handed.load() < kRecordsBeforeStop)
            QThread::msleep(5);
        ::kill(::getpid(), SIGTERM);
    });
    producer.start();
    const int code = shutdown.exec();
    // Joining before return is required: destroying a joinable std::thread calls std::terminate.
    stopper.join();
    // The parent finds this exact line with sscanf; the fflush puts it into the captured output
    // before the process exits.
    std::printf("handed %d records %d images\n", handed.load(), images);
    std::fflush(stdout);
    return code;
}

class StationStop : public qntest::ProgramDirTest
{
protected:
    QString recordDb() const { return programDir.filePath(QStringLiteral("RECORD.db")); }
};

TEST_F(StationStop, TermWhileWritingRecordsLosesNoRecordAndLeavesTheDatabaseWhole)
{
    // The child opens its databases in programDir, and PARAM.db is given empty sysparam and
    // cameraparam tables before it starts.
    rectest::sqliteExec(programDir.filePath(QStringLiteral("PARAM.db")),
                        QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"
                                       "CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"));

    // The child gets 120000 ms; if it has not finished by then, finished is false and the test
    // stops here with the output shown.
    const qntest::ChildResult r =
        qntest::runChild(QStringLiteral("StopWhileWritingRecords"), {}, programDir.path(), 120000);
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();

    int handed = -1;
    int images = -1;
    // lastIndexOf takes the last "handed " in the output, so sscanf reads the child's final counts
    // line; both fields must parse.
    const QByteArray line = r.output.mid(r.output.lastIndexOf("handed "));
    ASSERT_EQ(std::sscanf(line.constData(), "handed %d records %d images", &handed, &images), 2)
        << r.output.toStdString();
    EXPECT_GE(handed, kRecordsBeforeStop);

    // Each handed record has its own remarks text, "shutdown record 0" up to handed - 1, so n
    // equal to handed rules out lost records and d equal to handed rules out duplicates.
    const QJsonArray counts = rectest::sqliteRows(
        recordDb(), QStringLiteral("SELECT count(*) AS n, count(DISTINCT remarks) AS d FROM RECORD "
                                   "WHERE remarks LIKE 'shutdown record %';"));
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.at(0).toObject().value("n").toInt(), handed);
    EXPECT_EQ(counts.at(0).toObject().value("d").toInt(), handed);
    const QJsonArray last = rectest::sqliteRows(
        recordDb(), QStringLiteral("SELECT remarks FROM RECORD WHERE remarks = '%1';").arg(kRecordText.arg(handed - 1)));
    EXPECT_EQ(last.size(), 1) << "the last record handed over is missing";

    // On a sound file SQLite's integrity_check returns exactly one row reading "ok".
    const QJsonArray check = rectest::sqliteRows(recordDb(), QStringLiteral("PRAGMA integrity_check;"));
    ASSERT_EQ(check.size(), 1);
    EXPECT_EQ(check.at(0).toObject().value("integrity_check").toString(), QStringLiteral("ok"));

    const QStringList written =
        QDir(programDir.filePath("alarmimage/camera1/detect1/OK")).entryList({"*.jpg"}, QDir::Files);
    EXPECT_EQ(written.size(), images);

    QByteArray log;
    const QDir logs(programDir.filePath("cnt_net/workspace/log"));
    for (const QString& name : logs.entryList(QDir::Files))
        log += programDir.readFile("cnt_net/workspace/log/" + name);
    // The first line must appear and the second must not, and the record writer must report zero
    // unwritten statements.
    EXPECT_TRUE(log.contains("SIGTERM - ending the program in order")) << log.toStdString();
    EXPECT_FALSE(log.contains("*** SIGTERM")) << log.toStdString();
    EXPECT_TRUE(log.contains("record writer stopped: 0 statements could not be written")) << log.toStdString();
}

}  // namespace
