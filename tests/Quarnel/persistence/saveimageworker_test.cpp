/*
 * Tests of SaveImageWorker, which queues picture jobs, writes each one as a JPEG into its result
 * folder, trims that folder to its newest pictures, hands written files to the Copy2MoveDisk
 * copier and reports the kept ones to a hub. The fixture holds the station clock at one time, puts
 * its own copier in place of the global instance and fakes a mounted stick, so file times, dated
 * stick folders and copies can all be predicted. The tests either call enqueue and processQueue
 * directly or run the worker on its own thread. They check the count and byte bounds of the queue,
 * the summed drop log lines, the flush order, how folders are trimmed, failed writes and shutdown
 * through cleanup.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtGui/QImageReader>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "copy2movedisk.h"
#include "flushstandin.h"
#include "platformpaths.h"
#include "recorddbfixture.h"
#include "saveimageworker.h"
#include "stationclock.h"
#include "stickfixture.h"
#include "testsupport.h"

namespace {

using rectest::LogCapture;
using sticktest::mountLine;
using sticktest::picture;
using sticktest::stick;
using sticktest::tree;

// Identity of the faked stick; stickCopyOf puts copies under monitor_ followed by this value on
// its mount point.
const QString kUuid = QStringLiteral("1A2B-3C4D");
const QString kDevice = QStringLiteral("/dev/sdb1");

// Each test gets a program directory, a fixed clock, a fake hub, and a copier that sees one stick
// mounted at index -1, the same index stickCopyOf passes to PlatformPaths::mountPoint.
class SaveImageWorkerTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        // Written files take the station's time; hold it still.
        now = QDateTime::currentDateTime();
        // The clock is fixed before anything is written, so the date folder of a stick copy is the
        // date of now.
        StationClock::setOverride(now);
        // The worker reaches the copier through this static pointer; the old value is kept so
        // TearDown can restore it for later tests.
        _previousCopier = Copy2MoveDisk::_instance;
        Copy2MoveDisk::_instance = &copier;
        // The mount table is faked before the copier learns of the disk, so the copier can find
        // where the stick is mounted.
        sticktest::setMounts({mountLine(kDevice, -1)});
        copier.diskInfoChange({stick(kUuid, kDevice, -1)});
    }
    void TearDown() override { Copy2MoveDisk::_instance = _previousCopier; }

    // The result folder of (camera + 1, detect + 1, OK/NG), made as the main
    // window makes it.
    QString folder(int camera, int detect, bool ok) const
    {
        // For example, folder(0, 1, false) gives alarmimage/camera2... no:
        // alarmimage/camera1/detect2/NG; the first test asserts exactly this path.
        const QString dir = programDir.filePath(QStringLiteral("alarmimage/camera%1/detect%2/%3")
                                                    .arg(camera + 1)
                                                    .arg(detect + 1)
                                                    .arg(ok ? "OK" : "NG"));
        // The folder is created here because the worker writes nothing into a folder that does not
        // exist (see the camera9 case).
        QDir().mkpath(dir);
        // Cleaned, so the path compares equal to the path the worker reports to the hub.
        return QDir::cleanPath(dir);
    }
    // camera and detect are zero-based; the detect number goes into index. The picture is plain
    // colour so a written file can be checked with looksLike.
    stru_saveImage job(int camera, int detect, bool ok, const QString& name,
                       Qt::GlobalColor color = Qt::red) const
    {
        stru_saveImage j;
        j.camera = camera;
        j.index = detect;
        j.isOK = ok;
        j.name = name;
        j.dir = folder(camera, detect, ok);
        j.image = picture(color);
        return j;
    }
    // The path the worker is expected to write the job's picture to.
    static QString fileOf(const stru_saveImage& j) { return j.dir + QLatin1Char('/') + j.name + ".jpg"; }
    QString stickCopyOf(const stru_saveImage& j) const
    {
        // For example, job(0, 1, false, n) is copied to <mount>/monitor_1A2B-3C4D/<date of
        // now>/camera1/detect2/NG/n.jpg.
        return PlatformPaths::mountPoint(-1) + QStringLiteral("/monitor_") + kUuid + QLatin1Char('/')
               + now.toString(QStringLiteral("yyyyMMdd"))
               + QStringLiteral("/camera%1/detect%2/%3/")
                     .arg(j.camera + 1)
                     .arg(j.index + 1)
                     .arg(j.isOK ? "OK" : "NG")
               + j.name + QStringLiteral(".jpg");
    }
    // A ".jpg" file of the folder with the given modification time.
    static void oldImage(const QString& dir, const QString& name, const QDateTime& time)
    {
        // The content is not a real JPEG; trimming only looks at names and modification times.
        QFile f(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        // Buffered bytes are flushed before the time is set; otherwise writing them out when the
        // file closes would move the modification time again.
        f.flush();
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    static QStringList jpgs(const QString& dir)
    {
        // Directories are listed as well, so a folder named like a picture shows up. Hidden
        // entries are not listed, and sorting by name keeps the comparisons stable.
        return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                   QDir::Name);
    }
    QStringList reportedPaths() const
    {
        // The paths in the order the hub received them.
        QStringList out;
        for (const auto& p : hub.pictures())
            out << p.path;
        return out;
    }

    // The fixed station time that SetUp installs.
    QDateTime now;
    qntest::FakeNetworkHub hub;
    // The copier the worker finds through Copy2MoveDisk::_instance; tests that expect stick copies
    // start it first.
    Copy2MoveDisk copier;

private:
    Copy2MoveDisk* _previousCopier = nullptr;
};

// From these tests, the first constructor argument bounds the OK folders and the second bounds the
// NG folders.
TEST_F(SaveImageWorkerTest, WritesAJpegHandsItToTheCopierAndReportsItToTheHub)
{
    copier.start();
    SaveImageWorker worker(5, 5);
    const stru_saveImage j = job(0, 1, false, QStringLiteral("2024-03-15_10.00.00.000"));
    worker.enqueue(j);
    worker.processQueue();

    const QString path = fileOf(j);
    EXPECT_EQ(path, programDir.filePath(
                        QStringLiteral("alarmimage/camera1/detect2/NG/2024-03-15_10.00.00.000.jpg")));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage written = reader.read();
    // The written file keeps the picture's size and colour, which shows that the image itself was
    // encoded and not a placeholder.
    EXPECT_EQ(written.size(), QSize(64, 48));
    EXPECT_TRUE(sticktest::looksLike(written, Qt::red));

    const auto pictures = hub.pictures();
    ASSERT_EQ(pictures.size(), 1);
    // The hub gets the zero-based camera and detect numbers even though the folders are numbered
    // from 1.
    EXPECT_EQ(pictures.at(0).camera, 0);
    EXPECT_EQ(pictures.at(0).detect, 1);
    EXPECT_FALSE(pictures.at(0).isOK);
    EXPECT_EQ(pictures.at(0).path, path);

    // Copying to the stick happens on the copier's own schedule, so the test polls for it.
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(stickCopyOf(j)); }, 5000));
    EXPECT_EQ(worker.pendingCount(), 0);
}

TEST_F(SaveImageWorkerTest, AFullQueueDropsItsOldestJob)
{
    LogCapture log;
    SaveImageWorker worker(100, 100);
    // 51 jobs against a limit of 50: j00, the oldest, is dropped when j50 arrives.
    for (int i = 0; i < 51; ++i)
        worker.enqueue(job(0, 0, true, QStringLiteral("j%1").arg(i, 2, 10, QLatin1Char('0'))));
    EXPECT_EQ(worker.pendingCount(), SaveImageWorker::kMaxQueueSize);
    EXPECT_EQ(worker.droppedCount(), 1);
    // The picture saver names itself and the camera, not another component.
    EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("queue full")),
              QStringList{QStringLiteral("result pictures dropped, queue full (50 waiting): camera 1: 1; "
                                         "1 since the last line, 1 in all")});
    // The warning must use the saver's own wording, not text shared with the database writer.
    EXPECT_FALSE(log.contains(QStringLiteral("DBWriter")));

    // Five ticks of ten jobs each drain the 50, from j01 through j50.
    for (int i = 0; i < 5; ++i)
        worker.processQueue();
    const QStringList paths = reportedPaths();
    ASSERT_EQ(paths.size(), 50);
    EXPECT_TRUE(paths.first().endsWith(QLatin1String("/j01.jpg")));
    EXPECT_TRUE(paths.last().endsWith(QLatin1String("/j50.jpg")));
    EXPECT_FALSE(QFileInfo::exists(folder(0, 0, true) + QStringLiteral("/j00.jpg")));
}

// Pictures of a large camera fill memory long before 50 jobs do: the bytes
// bound them as well. The oldest waiting make room for a new one; pictures
// being written are never dropped, so a new one they leave no room for goes
// itself.
TEST_F(SaveImageWorkerTest, ABoundOfBytesDropsTheOldestWaitingAndANewOneThePicturesBeingWrittenLeaveNoRoomFor)
{
    LogCapture log;
    // b is the size of one picture, so a bound of 3*b holds exactly three of them.
    const qint64 b = job(0, 0, true, QStringLiteral("size")).image.sizeInBytes();
    ASSERT_GT(b, 0);
    SaveImageWorker worker(100, 100, 3 * b);
    EXPECT_EQ(worker.byteCapacity(), 3 * b);
    const auto name = [](int i) { return QStringLiteral("j%1").arg(i, 2, 10, QLatin1Char('0')); };

    for (int i = 0; i < 5; ++i)
        worker.enqueue(job(i < 4 ? 0 : 2, 0, true, name(i)));
    EXPECT_EQ(worker.pendingCount(), 3);
    EXPECT_EQ(worker.pendingBytes(), 3 * b);
    EXPECT_EQ(worker.droppedCount(), 2);
    EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("queue full")).value(0),
              QStringLiteral("result pictures dropped, queue full (50 waiting or %1 bytes held): camera 1: 1; "
                             "1 since the last line, 1 in all")
                  .arg(3 * b));

    // Larger than the bound alone: it goes, what waits stays.
    stru_saveImage huge = job(1, 0, true, QStringLiteral("huge"));
    // Twice the width and height of the usual picture, so it exceeds the whole bound by itself. It
    // is dropped, the three waiting stay, and the drop count goes from 2 to 3.
    huge.image = QImage(huge.image.width() * 2, huge.image.height() * 2, QImage::Format_RGB32);
    huge.image.fill(Qt::blue);
    worker.enqueue(huge);
    EXPECT_EQ(worker.pendingCount(), 3);
    EXPECT_EQ(worker.droppedCount(), 3);

    // While the three are written a new one finds no room and goes; the
    // three land whole.
    int pendingDuringWrite = -1;
    {
        qntest::FlushStandIn flush([&](int, const QString&) {
            if (pendingDuringWrite < 0) {
                worker.enqueue(job(0, 0, true, name(5)));
                pendingDuringWrite = worker.pendingCount();
            }
            return true;
        });
        worker.processQueue();
    }
    EXPECT_EQ(pendingDuringWrite, 0);
    EXPECT_EQ(worker.droppedCount(), 4);
    EXPECT_EQ(worker.pendingBytes(), 0);
    // Only j02, j03 and j04 reach disk; j04 is in the camera3 folder.
    for (int i = 0; i < 6; ++i) {
        const QString dir = folder(i == 4 ? 2 : 0, 0, true);
        EXPECT_EQ(QFileInfo::exists(dir + QLatin1Char('/') + name(i) + QStringLiteral(".jpg")), i >= 2 && i <= 4)
            << name(i).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(folder(1, 0, true) + QStringLiteral("/huge.jpg")));

    // Written, the bytes are free again.
    worker.enqueue(job(0, 0, true, name(6)));
    EXPECT_EQ(worker.pendingCount(), 1);
    EXPECT_EQ(worker.pendingBytes(), b);
    worker.processQueue();
    EXPECT_TRUE(QFileInfo::exists(folder(0, 0, true) + QStringLiteral("/j06.jpg")));
    EXPECT_EQ(worker.droppedCount(), 4);
}

// A burst of drops is one line at once and one summary later, by camera,
// not a line per drop: under the latency bench that was hundreds a second.
TEST_F(SaveImageWorkerTest, DropsOfABurstAreSummedByCameraOncePerSecond)
{
    LogCapture log;
    SaveImageWorker worker(100, 100);
    // Cameras 1 and 3 take turns; the 40 oldest go.
    for (int i = 0; i < 90; ++i)
        worker.enqueue(job(i % 2 == 0 ? 0 : 2, 0, true, QStringLiteral("j%1").arg(i, 2, 10, QLatin1Char('0'))));
    EXPECT_EQ(worker.droppedCount(), 40);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("queue full")), 1) << log.dump();

    // Drained: the rest is told in one line, even within the second.
    while (worker.pendingCount() > 0)
        worker.processQueue();
    // The summary comes after the queue has drained, without waiting for the next second. After
    // j00 was reported in the first line, 39 drops remain: j02 to j38 are 19 for camera 1, and j01
    // to j39 are 20 for camera 3.
    worker.processQueue();
    const QStringList lines = log.find(QtWarningMsg, QStringLiteral("queue full"));
    ASSERT_EQ(lines.size(), 2) << log.dump();
    EXPECT_EQ(lines.at(1), QStringLiteral("result pictures dropped, queue full (50 waiting): camera 1: 19, "
                                          "camera 3: 20; 39 since the last line, 40 in all"));
    // Nothing new to tell: no more lines.
    worker.processQueue();
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("queue full")), 2);
}

TEST_F(SaveImageWorkerTest, EachTickWritesTenJobsInTheOrderTheyCame)
{
    SaveImageWorker worker(100, 100);
    QStringList expected;
    for (int i = 0; i < 25; ++i) {
        // Jobs are spread over many folders, and odd values of i are OK jobs. The keep bounds of
        // 100 stop trimming from removing any of them.
        const stru_saveImage j = job(i % 3, i % 8, i % 2, QStringLiteral("n%1").arg(i));
        worker.enqueue(j);
        expected << fileOf(j);
    }
    // 25 jobs at ten per tick leave 15, then 5, then 0 waiting.
    const int pendingAfter[] = {15, 5, 0};
    const int reportedAfter[] = {10, 20, 25};
    for (int tick = 0; tick < 3; ++tick) {
        worker.processQueue();
        EXPECT_EQ(worker.pendingCount(), pendingAfter[tick]);
        EXPECT_EQ(hub.pictures().size(), reportedAfter[tick]);
    }
    EXPECT_EQ(reportedPaths(), expected);
    for (const QString& path : expected)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // An extra tick on an empty queue reports nothing more.
    worker.processQueue();
    EXPECT_EQ(hub.pictures().size(), 25);
}

// Each picture is flushed before it takes its name; the folders it went
// into are flushed once per batch (and once at shutdown), not once per
// picture: every name of the batch lasts from that flush on.
TEST_F(SaveImageWorkerTest, ABatchFlushesEachPictureAndEachOfItsFoldersOnce)
{
    // One record per flush call: the flushed path, whether it is a directory, and which of the
    // batch's files already existed under their final names at that moment.
    struct Flush
    {
        QString path;
        bool folder;
        QStringList named;  // the batch's pictures under their names then
    };
    QList<Flush> flushes;
    QStringList files;
    const auto run = [&](const std::function<void()>& what) {
        flushes.clear();
        qntest::FlushStandIn flush([&](int, const QString& path) {
            QStringList named;
            for (const QString& f : files) {
                if (QFileInfo::exists(f))
                    named << f;
            }
            flushes << Flush{path, QFileInfo(path).isDir(), named};
            return true;
        });
        what();
    };
    SaveImageWorker worker(100, 100);
    // The same check runs once for a normal tick and once for cleanup. The names contain 0 or 1,
    // so the second pass creates new files.
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "cleanup" : "tick");
        files.clear();
        QMap<QString, QStringList> byFolder;
        for (int i = 0; i < 10; ++i) {
            // With i % 3 as the camera, the ten pictures go into three folders.
            const stru_saveImage j = job(i % 3, 1, false, QStringLiteral("%1-%2").arg(shutdown).arg(i));
            worker.enqueue(j);
            files << fileOf(j);
            byFolder[j.dir] << fileOf(j);
        }
        run([&] { shutdown ? worker.cleanup() : worker.processQueue(); });
        QStringList folders;
        int pictures = 0;
        for (const Flush& f : flushes) {
            // A file flush must come before the picture has its final name, which shows the data
            // is flushed in a temporary file that is renamed afterwards.
            if (!f.folder) {
                ++pictures;
                EXPECT_FALSE(f.named.contains(f.path)) << "a temporary is flushed, not the picture";
                continue;
            }
            // A folder flush must come after every picture of that folder has been renamed, so
            // that all of those names last.
            folders << f.path;
            // Every picture of that folder is in place by its flush.
            for (const QString& picture : byFolder.value(f.path))
                EXPECT_TRUE(f.named.contains(picture)) << picture.toStdString();
        }
        EXPECT_EQ(pictures, 10);
        folders.sort();
        // The keys of a QMap are sorted, so this equality means every folder is flushed exactly
        // once.
        EXPECT_EQ(folders, byFolder.keys());
        for (const QString& f : files)
            EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    }
}

TEST_F(SaveImageWorkerTest, KeepsTheNewestImagesOfTheFolder)
{
    const QString ok = folder(0, 0, true);
    // Pictures from 3, 2 and 1 hours ago; with room for 2, the new one and c.jpg stay.
    oldImage(ok, QStringLiteral("a.jpg"), now.addSecs(-3 * 3600));
    oldImage(ok, QStringLiteral("b.jpg"), now.addSecs(-2 * 3600));
    oldImage(ok, QStringLiteral("c.jpg"), now.addSecs(-3600));
    // Another folder is no business of this job.
    const QString ng = folder(0, 0, false);
    // The NG bound of 0 does not reach this folder, because only the job's own folder is trimmed.
    oldImage(ng, QStringLiteral("z.jpg"), now.addSecs(-9 * 3600));

    SaveImageWorker worker(2, 0);
    worker.enqueue(job(0, 0, true, QStringLiteral("new")));
    worker.processQueue();
    EXPECT_EQ(jpgs(ok), (QStringList{"c.jpg", "new.jpg"}));
    EXPECT_EQ(jpgs(ng), QStringList{"z.jpg"});
    EXPECT_EQ(hub.pictures().size(), 1);
}

// Trimming reads each picture's time once instead of sorting with QDir;
// what it keeps must be what QDir's newest-first order keeps, equal times
// by name, times in the future and to the millisecond included.
TEST_F(SaveImageWorkerTest, TrimmingKeepsWhatTheNewestFirstOrderKeeps)
{
    const QDateTime base = now.addSecs(-3600);
    const QString ok = folder(0, 0, true);
    const QStringList names = {"q.jpg", "b.jpg", "a.jpg", "z.jpg", "m.jpg", "c.jpg", "y.jpg", "d.jpg"};
    // b, a, z and y share one time, so their order falls to their names. c is one hour ahead of
    // now, which puts it in the future. m and d differ from their neighbours by a single
    // millisecond.
    const qint64 offsets[] = {0, 5000, 5000, 5000, 5001, 7200000, 5000, 1};  // ms after base
    // A bound of 9 keeps all eight old files plus the new one. With a bound of 3 the new file,
    // c.jpg and m.jpg are kept.
    for (int keep : {1, 2, 3, 5, 9}) {
        SCOPED_TRACE(keep);
        QDir(ok).removeRecursively();
        QDir().mkpath(ok);
        for (int i = 0; i < names.size(); ++i)
            oldImage(ok, names[i], base.addMSecs(offsets[i]));
        // The reference: QDir's own order, the new picture first (it is the newest).
        QStringList expected = QStringList{"new.jpg"}
                               + QDir(ok).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
        expected = expected.mid(0, keep);
        // Both sides are sorted by name, so only the set of names kept is compared.
        expected.sort();

        SaveImageWorker worker(keep, keep);
        worker.enqueue(job(0, 0, true, QStringLiteral("new")));
        worker.processQueue();
        EXPECT_EQ(jpgs(ok), expected);
    }
}

TEST_F(SaveImageWorkerTest, OnlyJpgEntriesCountAndFoldersAreNeverRemoved)
{
    const QString ok = folder(0, 0, true);
    oldImage(ok, QStringLiteral("a.jpg"), now.addSecs(-60));
    oldImage(ok, QStringLiteral("notes.txt"), now.addSecs(-120));
    oldImage(ok, QStringLiteral(".hidden.jpg"), now.addSecs(-120));
    ASSERT_TRUE(QDir().mkpath(ok + QStringLiteral("/sub.jpg/inner")));

    // With room for one, a.jpg goes. notes.txt is not a .jpg file, .hidden.jpg is not counted, and
    // the directory sub.jpg is never removed.
    SaveImageWorker worker(1, 1);
    worker.enqueue(job(0, 0, true, QStringLiteral("new")));
    worker.processQueue();
    EXPECT_EQ(jpgs(ok), (QStringList{"new.jpg", "sub.jpg"}));
    EXPECT_TRUE(QFileInfo::exists(ok + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFileInfo::exists(ok + QStringLiteral("/.hidden.jpg")));
    EXPECT_TRUE(QFileInfo::exists(ok + QStringLiteral("/sub.jpg/inner")));
}

TEST_F(SaveImageWorkerTest, WithNothingKeptTheImageStillReachesTheStickButNotTheHub)
{
    copier.start();
    const QString ng = folder(1, 2, false);
    oldImage(ng, QStringLiteral("old.jpg"), now.addSecs(-60));
    // The NG bound of 0 removes both the new NG picture and old.jpg. The picture was still handed
    // to the copier before that, but it is not reported to the hub.
    SaveImageWorker worker(3, 0);
    const stru_saveImage j = job(1, 2, false, QStringLiteral("gone"));
    worker.enqueue(j);
    worker.processQueue();

    EXPECT_TRUE(jpgs(ng).isEmpty());
    EXPECT_TRUE(hub.pictures().isEmpty());
    ASSERT_TRUE(sticktest::waitFor([&] { return QFileInfo::exists(stickCopyOf(j)); }, 5000));
    // The file appears as its pass starts writing it; stopping the copier
    // waits for that pass to end.
    copier.stop();
    EXPECT_TRUE(sticktest::looksLike(QImage(stickCopyOf(j), "JPG"), Qt::red));

    // OK images of the same worker are kept and reported.
    const stru_saveImage kept = job(1, 2, true, QStringLiteral("kept"));
    worker.enqueue(kept);
    worker.processQueue();
    EXPECT_TRUE(QFileInfo::exists(fileOf(kept)));
    EXPECT_EQ(reportedPaths(), QStringList{fileOf(kept)});
}

TEST_F(SaveImageWorkerTest, TheFileJustWrittenStaysWhenTheClockWasSetBack)
{
    struct Case
    {
        int keep;
        QStringList remaining;
    };
    // However far back the clock was set, the new file is always kept. The others are kept newest
    // first: future.jpg, then now2.jpg and now1.jpg.
    const Case cases[] = {
        {1, {"new.jpg"}},
        {2, {"future.jpg", "new.jpg"}},
        {4, {"future.jpg", "new.jpg", "now1.jpg", "now2.jpg"}},
    };
    const QDateTime real = QDateTime::currentDateTime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        const QString ok = folder(0, 0, true);
        QDir(ok).removeRecursively();
        QDir().mkpath(ok);
        oldImage(ok, QStringLiteral("now1.jpg"), real.addSecs(-10));
        oldImage(ok, QStringLiteral("now2.jpg"), real);
        oldImage(ok, QStringLiteral("future.jpg"), real.addDays(1));
        // The clock went back a year: the new file is the oldest of all.
        StationClock::setOverride(real.addYears(-1));

        SaveImageWorker worker(c.keep, c.keep);
        worker.enqueue(job(0, 0, true, QStringLiteral("new")));
        worker.processQueue();
        EXPECT_EQ(jpgs(ok), c.remaining);
        const QDateTime stamped = QFileInfo(ok + QStringLiteral("/new.jpg")).lastModified();
        // The new file carries the station time, one year back, not the time of the real clock.
        EXPECT_LE(qAbs(stamped.secsTo(real.addYears(-1))), 2);
    }
}

TEST_F(SaveImageWorkerTest, AnImageThatIsNotWrittenIsNeitherCopiedNorReported)
{
    copier.start();
    SaveImageWorker worker(5, 5);
    stru_saveImage missing = job(0, 0, true, QStringLiteral("a"));
    // camera9 is never created, so this folder is missing.
    missing.dir = programDir.filePath(QStringLiteral("alarmimage/camera9/detect1/OK"));
    stru_saveImage blank = job(0, 0, true, QStringLiteral("b"));
    blank.image = QImage();
    stru_saveImage intoFolder = job(0, 0, true, QStringLiteral("c"));
    // A directory takes the picture's path, so the file cannot be created there.
    ASSERT_TRUE(QDir().mkpath(fileOf(intoFolder)));
    for (const stru_saveImage& j : {missing, blank, intoFolder})
        worker.enqueue(j);
    worker.processQueue();

    EXPECT_FALSE(QFileInfo::exists(fileOf(missing)));
    EXPECT_FALSE(QFileInfo::exists(fileOf(blank)));
    EXPECT_TRUE(QFileInfo(fileOf(intoFolder)).isDir());
    EXPECT_TRUE(hub.pictures().isEmpty());
    EXPECT_EQ(copier.pendingCount(), 0);
    // Waiting four copier passes gives any copy the chance to appear before the stick is checked
    // to be empty.
    QTest::qWait(4 * Copy2MoveDisk::kPassMs);
    EXPECT_TRUE(tree(PlatformPaths::mountPoint(-1)).isEmpty());
}

TEST_F(SaveImageWorkerTest, CleanupWritesWhatWaitsAndNothingElse)
{
    copier.start();
    const QString ok = folder(0, 0, true);
    oldImage(ok, QStringLiteral("old.jpg"), now.addSecs(-60));
    LogCapture log;
    // A keep bound of 1 would trim the folder on a normal tick; after cleanup old.jpg and all five
    // new files are still there.
    SaveImageWorker worker(1, 1);
    QSignalSpy finished(&worker, &SaveImageWorker::finished);
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        const stru_saveImage j = job(0, 0, true, QStringLiteral("n%1").arg(i));
        worker.enqueue(j);
        files << fileOf(j);
    }
    worker.cleanup();

    for (const QString& f : files)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo::exists(ok + QStringLiteral("/old.jpg")));  // no trimming
    EXPECT_TRUE(hub.pictures().isEmpty());
    EXPECT_EQ(copier.pendingCount(), 0);
    // finished is emitted once; in the threaded test this signal is what makes the thread quit.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("SaveImageWorker::cleanup")), 1);
    EXPECT_TRUE(worker.isStopped());

    // Stopped for good.
    worker.enqueue(job(0, 0, true, QStringLiteral("late")));
    worker.processQueue();
    EXPECT_FALSE(QFileInfo::exists(ok + QStringLiteral("/late.jpg")));
    QTest::qWait(4 * Copy2MoveDisk::kPassMs);
    EXPECT_TRUE(tree(PlatformPaths::mountPoint(-1)).isEmpty());
}

TEST_F(SaveImageWorkerTest, RunsOnItsOwnThreadAndDrainsAtShutdown)
{
    // Wired as the main window wires it.
    QPointer<QThread> thread = new QThread;
    QPointer<SaveImageWorker> worker = new SaveImageWorker(100, 100);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &SaveImageWorker::init);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    // cleanup emits finished, which makes the thread quit, and the thread's finished signal then
    // deletes both the worker and the thread.
    QObject::connect(worker, &SaveImageWorker::finished, thread, &QThread::quit);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();

    QStringList files;
    for (int i = 0; i < 3; ++i) {
        const stru_saveImage j = job(0, 0, true, QStringLiteral("a%1").arg(i));
        worker->enqueue(j);
        files << fileOf(j);
    }
    // These three are reported without processQueue being called here, so the worker ticks by
    // itself after init has run on its own thread.
    ASSERT_TRUE(sticktest::waitFor([&] { return hub.pictures().size() == 3; }, 5000));
    EXPECT_NE(QThread::currentThread(), worker->thread());

    for (int i = 0; i < 30; ++i) {
        const stru_saveImage j = job(0, 1, false, QStringLiteral("b%1").arg(i));
        worker->enqueue(j);
        files << fileOf(j);
    }
    worker->cleanup();  // on the GUI thread, as FLushAll calls it
    // A tick in progress finishes its batch before the thread ends.
    ASSERT_TRUE(sticktest::waitFor([&] { return thread.isNull() && worker.isNull(); }, 5000));
    for (const QString& f : files)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

}  // namespace
