// The screen video: shares, semaphore protocol and the copier, read back by a
// python3 reader (sysv_ipc, OpenCV) the way an agent reads them, while a test
// pattern is on the screen. Every test keys its memory on its own folder.

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QThreadPool>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "agenttestutil.h"
#include "qvx_netmn.h"
#include "stationsettings.h"
#include "testsupport.h"
#include "videoshare.h"
#include "viewwatch2morvy.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameBytes = 3110400;

union SemArg
{
    int val;
    semid_ds* buf;
    unsigned short* array;
};

int semValue(int semid)
{
    return semctl(semid, 0, GETVAL);
}

bool setSemValue(int semid, int value)
{
    SemArg arg{};
    arg.val = value;
    return semctl(semid, 0, SETVAL, arg) == 0;
}

int semMode(int semid)
{
    semid_ds info{};
    SemArg arg{};
    arg.buf = &info;
    return semctl(semid, 0, IPC_STAT, arg) == 0 ? int(info.sem_perm.mode & 0777) : -1;
}

// -1 when the segment is gone.
int attachments(int shmid)
{
    shmid_ds info{};
    return shmctl(shmid, IPC_STAT, &info) == 0 ? int(info.shm_nattch) : -1;
}

qint64 segmentSize(int shmid)
{
    shmid_ds info{};
    return shmctl(shmid, IPC_STAT, &info) == 0 ? qint64(info.shm_segsz) : -1;
}

int segmentMode(int shmid)
{
    shmid_ds info{};
    return shmctl(shmid, IPC_STAT, &info) == 0 ? int(info.shm_perm.mode & 0777) : -1;
}

// Eight bars over two thirds of the height, four grey steps below; variant 1
// puts the bars in reverse order. Drawn to relative positions, so it is the
// same picture at every size.
void paintPattern(QPainter& painter, const QSize& size, int variant)
{
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green,
                                  Qt::magenta, Qt::red, Qt::blue, Qt::black};
    const int w = size.width();
    const int h = size.height();
    const int barBottom = h * 2 / 3;
    for (int i = 0; i < 8; ++i) {
        const QColor color = bars[variant == 0 ? i : 7 - i];
        painter.fillRect(QRect(QPoint(w * i / 8, 0), QPoint(w * (i + 1) / 8 - 1, barBottom - 1)), color);
    }
    const int greys[] = {32, 96, 160, 224};
    for (int i = 0; i < 4; ++i)
        painter.fillRect(QRect(QPoint(w * i / 4, barBottom), QPoint(w * (i + 1) / 4 - 1, h - 1)),
                         QColor(greys[i], greys[i], greys[i]));
}

class PatternWidget : public QWidget
{
public:
    using QWidget::QWidget;
    void setVariant(int variant)
    {
        _variant = variant;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintPattern(painter, size(), _variant);
    }

private:
    int _variant = 0;
};

// Fills a frame-sized window with the pattern and shows it.
PatternWidget* showPattern(qntest::FakeMainWindow& window)
{
    auto* pattern = new PatternWidget(&window);
    window.setGeometry(0, 0, kWidth, kHeight);
    pattern->setGeometry(0, 0, kWidth, kHeight);
    window.show();
    return pattern;
}

QImage patternImage(const QSize& size, int variant)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    paintPattern(painter, size, variant);
    return image;
}

// A link whose send permission the test sets; the rest is the real link.
class ScriptedLink : public ViewWatch2MORVY
{
public:
    using ViewWatch2MORVY::ViewWatch2MORVY;
    // The copier asks for the permission until it has stopped.
    ~ScriptedLink() override { startVideo(false); }
    int isAllowSnd_2_VW() const override { return permission.load(); }
    std::atomic<int> permission{-2};
};

struct ReaderResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
    QJsonObject json() const { return QJsonDocument::fromJson(output.trimmed()).object(); }
};

QString readerScript()
{
    return qntest::sourceDir() + QStringLiteral("/tests/Quarnel/remote/video_reader.py");
}

// Runs the reader while the GUI thread goes on grabbing.
// Lets the GUI thread grab for a while.
void pumpEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    qntest::waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

ReaderResult runReader(const QStringList& args, int timeoutMs = 30000)
{
    ReaderResult result;
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), QStringList{readerScript()} + args);
    if (!reader.waitForStarted(10000))
        return result;
    result.finished = qntest::waitFor([&] { return reader.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.finished) {
        reader.kill();
        reader.waitForFinished(5000);
    }
    result.exitCode = reader.exitCode();
    result.output = reader.readAllStandardOutput();
    result.errors = reader.readAllStandardError();
    return result;
}

// Nothing of a failed test stays in the system.
void removeVideoIpc(const QString& keyDir)
{
    const int shmKey = videoshare::segmentKey(keyDir, 0);
    const int semKey = videoshare::semaphoreKey(keyDir, 0);
    const int shmid = shmKey == -1 ? -1 : shmget(shmKey, 0, 0);
    if (shmid != -1)
        shmctl(shmid, IPC_RMID, nullptr);
    const int semid = semKey == -1 ? -1 : semget(semKey, 0, 0);
    if (semid != -1)
        semctl(semid, 0, IPC_RMID);
}

class VideoShareTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        keyDir = programDir.path();
        StationSettings settings;
        ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kVideoKeyPath), keyDir));
        ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kAgentPort), int(qntest::freeTcpPort())));
        hub.reset(new QVX_NETMN(settings));
        hub->setWorkTask(true, true, false);
        link.reset(new ScriptedLink(hub.get(), settings));

        window.reset(new qntest::FakeMainWindow);
        pattern = showPattern(*window);
        ASSERT_TRUE(qntest::waitFor([&] { return window->isVisible(); }));
    }

    void TearDown() override
    {
        agenttest::dropLink(link, hub);
        window.reset();
        removeVideoIpc(keyDir);
        QThreadPool::globalInstance()->waitForDone(5000);
    }

    const VideoShareInfo share() const { return link->videoShares.value(0); }
    int written() const { return link->videoThread ? link->videoThread->framesWritten() : -1; }
    int grabs() const { return link->videoThread ? link->videoThread->grabCount() : -1; }

    // One Y byte of the frame, read under the semaphore like a reader.
    int lumaAt(int x, int y) const
    {
        const VideoShareInfo s = share();
        sembuf take{0, -1, SEM_UNDO};
        timespec wait{2, 0};
        if (!s.addr || semtimedop(s.semid, &take, 1, &wait) != 0)
            return -1;
        const int value = static_cast<const uchar*>(s.addr)[y * kWidth + x];
        sembuf give{0, 1, SEM_UNDO};
        semop(s.semid, &give, 1);
        return value;
    }
    // The same without the semaphore, for while a reader holds it (and so
    // nobody writes).
    int lumaAtUnguarded(int x, int y) const
    {
        const VideoShareInfo s = share();
        return s.addr ? static_cast<const uchar*>(s.addr)[y * kWidth + x] : -1;
    }
    bool segmentIsBlank() const
    {
        const VideoShareInfo s = share();
        const uchar* bytes = static_cast<const uchar*>(s.addr);
        return bytes && std::all_of(bytes, bytes + s.size, [](uchar b) { return b == 0; });
    }

    // Starts video with frames allowed and waits for the first one.
    void startWithFrames()
    {
        link->permission = 1;
        link->createVideoShare(0, kWidth, kHeight);
        link->startVideo(true);
        ASSERT_TRUE(qntest::waitFor([&] { return written() > 0; }, 10000));
    }

    QString keyDir;
    std::unique_ptr<QVX_NETMN> hub;
    std::unique_ptr<ScriptedLink> link;
    std::unique_ptr<qntest::FakeMainWindow> window;
    PatternWidget* pattern = nullptr;
};

// Bar 0 (white in variant 0, black in variant 1), well inside the bar.
constexpr int kProbeX = 120;
constexpr int kProbeY = 200;

// ---- Keys, shares and the offer ----

TEST(VideoShareKeys, ProjectNumbersAreTheDigitsOfThePrefixAndTheImageId)
{
    struct Row
    {
        int imageId;
        int segment;
        int semaphore;
    };
    const Row rows[] = {{0, 1000, 2000}, {1, 1001, 2001}, {9, 1009, 2009}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.imageId);
        EXPECT_EQ(videoshare::segmentProject(row.imageId), row.segment);
        EXPECT_EQ(videoshare::semaphoreProject(row.imageId), row.semaphore);
    }
}

TEST_F(VideoShareTest, ShareIsTheKeyedSegmentAndSemaphoreAndTakesOverWhatAnOlderRunLeft)
{
    const int shmKey = ftok(QFile::encodeName(keyDir).constData(), 1000);
    const int semKey = ftok(QFile::encodeName(keyDir).constData(), 2000);
    ASSERT_NE(shmKey, -1);
    ASSERT_NE(semKey, -1);
    EXPECT_EQ(videoshare::segmentKey(keyDir, 0), shmKey);
    EXPECT_EQ(videoshare::semaphoreKey(keyDir, 0), semKey);

    // An older program left both open to everyone, the frame held.
    const int oldShm = shmget(shmKey, kFrameBytes, IPC_CREAT | 0666);
    const int oldSem = semget(semKey, 1, IPC_CREAT | 0666);
    ASSERT_NE(oldShm, -1);
    ASSERT_NE(oldSem, -1);
    ASSERT_TRUE(setSemValue(oldSem, 0));

    link->createVideoShare(0, kWidth, kHeight);
    const VideoShareInfo s = share();
    EXPECT_EQ(s.cameraid, 0);
    EXPECT_EQ(s.width, kWidth);
    EXPECT_EQ(s.height, kHeight);
    EXPECT_EQ(s.size, kFrameBytes);
    EXPECT_EQ(s.fps, 20);
    EXPECT_EQ(s.shmid, oldShm);
    EXPECT_EQ(s.semid, oldSem);
    EXPECT_NE(s.addr, nullptr);
    EXPECT_EQ(segmentSize(s.shmid), kFrameBytes);
    EXPECT_EQ(attachments(s.shmid), 1);
    EXPECT_EQ(semValue(s.semid), 1);
    EXPECT_EQ(segmentMode(s.shmid), 0660);
    EXPECT_EQ(semMode(s.semid), 0660);
    EXPECT_EQ(link->videoShares.size(), 1);

    // A fresh pair is made with the same keys and mode.
    link->destoryVideoShare();
    removeVideoIpc(keyDir);
    link->createVideoShare(0, kWidth, kHeight);
    EXPECT_EQ(share().shmid, shmget(shmKey, 0, 0));
    EXPECT_EQ(share().semid, semget(semKey, 0, 0));
    EXPECT_EQ(segmentMode(share().shmid), 0660);
    EXPECT_EQ(semMode(share().semid), 0660);
    EXPECT_EQ(semValue(share().semid), 1);
    EXPECT_TRUE(segmentIsBlank());
}

TEST_F(VideoShareTest, TenInitsLeaveOneAttachmentAndTheSemaphoreAtOne)
{
    int firstShm = -1;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        startWithFrames();
        if (i == 0)
            firstShm = share().shmid;
        EXPECT_EQ(share().shmid, firstShm);
        EXPECT_EQ(attachments(share().shmid), 1);
    }
    link->startVideo(false);
    EXPECT_EQ(attachments(firstShm), 1);
    // Every released copier's semaphore record went without raising it.
    EXPECT_EQ(semValue(share().semid), 1);
    EXPECT_EQ(link->videoShares.size(), 1);
}

TEST_F(VideoShareTest, DestroyRemovesBothByIdKeepsTheEntryAndTheNextShareIsNew)
{
    link->createVideoShare(0, kWidth, kHeight);
    struct
    {
        int shmid;
        int semid;
    } before{share().shmid, share().semid};
    ASSERT_NE(before.shmid, -1);
    ASSERT_NE(before.semid, -1);

    link->destoryVideoShare();
    errno = 0;
    EXPECT_EQ(shmget(videoshare::segmentKey(keyDir, 0), 0, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(semget(videoshare::semaphoreKey(keyDir, 0), 0, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(semValue(before.semid), -1);
    // Still listed, still mapped here until replaced.
    EXPECT_EQ(share().shmid, before.shmid);
    EXPECT_EQ(share().semid, before.semid);
    EXPECT_EQ(attachments(before.shmid), 1);
    // Removed by system call, no "ipcrm".
    EXPECT_TRUE(qntest::commands().calls().isEmpty()) << qntest::commands().lines().join('\n').toStdString();

    link->createVideoShare(0, kWidth, kHeight);
    EXPECT_NE(share().shmid, before.shmid);
    EXPECT_NE(share().semid, -1);
    EXPECT_EQ(attachments(share().shmid), 1);
    // The old mapping was the last hold on the removed segment.
    EXPECT_EQ(attachments(before.shmid), -1);
}

TEST_F(VideoShareTest, MissingKeyFolderOffersMinusOneAndWritesNothing)
{
    StationSettings settings;
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kVideoKeyPath), keyDir + QStringLiteral("/absent")));
    ScriptedLink lost(hub.get(), settings);
    lost.permission = 1;
    lost.createVideoShare(0, kWidth, kHeight);
    const VideoShareInfo s = lost.videoShares.value(0);
    EXPECT_EQ(s.shmid, -1);
    EXPECT_EQ(s.semid, -1);
    EXPECT_EQ(s.addr, nullptr);
    EXPECT_EQ(s.size, kFrameBytes);

    lost.startVideo(true);
    ASSERT_TRUE(qntest::waitFor([&] { return lost.videoThread->grabCount() >= 3; }, 5000));
    pumpEvents(200);
    EXPECT_EQ(lost.videoThread->framesWritten(), 0);
    lost.startVideo(false);
}

// ---- Frames ----

TEST_F(VideoShareTest, NoFrameWhileTheLinkMayNotSendThoughTheGrabsGoOn)
{
    link->createVideoShare(0, kWidth, kHeight);
    link->startVideo(true);
    for (int permission : {-1, -2, -3, -4, 0}) {
        SCOPED_TRACE(permission);
        link->permission = permission;
        const int grabsBefore = grabs();
        ASSERT_TRUE(qntest::waitFor([&] { return grabs() >= grabsBefore + 3; }, 5000));
        EXPECT_EQ(written(), 0);
        EXPECT_TRUE(segmentIsBlank());
    }
    link->permission = 1;
    ASSERT_TRUE(qntest::waitFor([&] { return written() > 0; }, 5000));
    EXPECT_GT(lumaAt(kProbeX, kProbeY), 200);
}

TEST_F(VideoShareTest, ReaderDecodesThePatternOnTheScreen)
{
    startWithFrames();
    const QString expected = programDir.filePath(QStringLiteral("expected.png"));
    ASSERT_TRUE(window->grab().toImage().save(expected));
    const QString decoded = qntest::artifactPath(QStringLiteral("remote/video/decoded_1920x1080.png"));

    const ReaderResult reader = runReader({QStringLiteral("read"), keyDir, QStringLiteral("0"), decoded, expected});
    ASSERT_TRUE(reader.finished);
    ASSERT_EQ(reader.exitCode, 0) << reader.errors.toStdString();
    const QJsonObject found = reader.json();
    EXPECT_EQ(found.value("shmid").toInt(), share().shmid);
    EXPECT_EQ(found.value("semid").toInt(), share().semid);
    EXPECT_EQ(found.value("size").toInt(), kFrameBytes);
    // The copier may hold the frame at the moment the reader looks; it is a
    // lock, never above 1.
    const int semval = found.value("semval").toInt(-1);
    EXPECT_TRUE(semval == 0 || semval == 1) << semval;
    EXPECT_FALSE(found.contains("error")) << found.value("error").toString().toStdString();
    // Flat areas come back within rounding; only edges lose chroma.
    EXPECT_GT(found.value("flat_share").toDouble(), 0.9) << reader.output.toStdString();
    EXPECT_LE(found.value("flat_max_diff").toInt(), 6) << reader.output.toStdString();
    EXPECT_LT(found.value("mean_diff").toDouble(), 3.0);
}

TEST_F(VideoShareTest, GrabOfAnotherSizeIsScaledToTheFullFrame)
{
    window->setGeometry(0, 0, 1280, 720);
    pattern->setGeometry(0, 0, 1280, 720);
    startWithFrames();
    const int writtenBefore = written();
    // A frame from the resized window.
    ASSERT_TRUE(qntest::waitFor([&] { return written() > writtenBefore + 1; }, 5000));

    const QString expected = programDir.filePath(QStringLiteral("expected_scaled.png"));
    ASSERT_TRUE(patternImage(QSize(kWidth, kHeight), 0).save(expected));
    const QString decoded = qntest::artifactPath(QStringLiteral("remote/video/decoded_from_1280x720.png"));
    const ReaderResult reader = runReader({QStringLiteral("read"), keyDir, QStringLiteral("0"), decoded, expected});
    ASSERT_TRUE(reader.finished);
    ASSERT_EQ(reader.exitCode, 0) << reader.errors.toStdString();
    const QJsonObject found = reader.json();
    EXPECT_GT(found.value("flat_share").toDouble(), 0.9) << reader.output.toStdString();
    EXPECT_LE(found.value("flat_max_diff").toInt(), 6) << reader.output.toStdString();
    EXPECT_LT(found.value("mean_diff").toDouble(), 4.0);
}

TEST_F(VideoShareTest, FramesWaitForAReaderThatHoldsTheSemaphore)
{
    startWithFrames();
    ASSERT_GT(lumaAt(kProbeX, kProbeY), 200);

    QProcess holder;
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {readerScript(), QStringLiteral("hold"), keyDir, QStringLiteral("0"), QStringLiteral("1.5")});
    ASSERT_TRUE(qntest::waitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held")) << holder.readAllStandardError().toStdString();

    // While it is held, a new picture does not reach the segment. (A copy
    // that gave the frame back just before may still be counting.)
    pumpEvents(150);
    const int writtenWhileHeld = written();
    pattern->setVariant(1);
    pumpEvents(600);
    EXPECT_EQ(written(), writtenWhileHeld);
    EXPECT_GT(lumaAtUnguarded(kProbeX, kProbeY), 200);

    ASSERT_TRUE(qntest::waitFor([&] { return holder.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(holder.exitCode(), 0);
    ASSERT_TRUE(qntest::waitFor([&] { return written() > writtenWhileHeld; }, 5000));
    EXPECT_LT(lumaAt(kProbeX, kProbeY), 40);
    // Stopped, the copier holds nothing: the reader's hold left no trace.
    link->startVideo(false);
    EXPECT_EQ(semValue(share().semid), 1);
}

TEST_F(VideoShareTest, StopReturnsWhileADeadReaderHoldsTheSemaphore)
{
    startWithFrames();
    const ReaderResult taker = runReader({QStringLiteral("take"), keyDir, QStringLiteral("0")});
    ASSERT_TRUE(taker.finished);
    ASSERT_EQ(taker.exitCode, 0) << taker.errors.toStdString();
    ASSERT_EQ(semValue(share().semid), 0);

    // The copier skips frames instead of hanging in the wait.
    const int writtenAfterDeath = written();
    const int grabsBefore = grabs();
    ASSERT_TRUE(qntest::waitFor([&] { return grabs() >= grabsBefore + 5; }, 5000));
    EXPECT_EQ(written(), writtenAfterDeath);

    QElapsedTimer stop;
    stop.start();
    link->startVideo(false);
    // Bounded by one semaphore wait, one conversion and one period.
    EXPECT_LT(stop.elapsed(), qntest::scaled(1500));
    EXPECT_FALSE(link->videoThread);

    // The next share frees the frame again.
    startWithFrames();
    EXPECT_GT(written(), 0);
}

// ---- The copier's pieces ----

TEST(VideoFrameForm, GrabsOfAnyFormAndSizeBecomeFullFrames32Bit)
{
    const QColor fill(10, 120, 230);
    struct Row
    {
        const char* name;
        std::function<QImage()> make;
    };
    auto filled = [fill](QSize size, QImage::Format format) {
        QImage image(size, format);
        image.fill(fill);
        return image;
    };
    const Row rows[] = {
        {"screen size 32-bit", [&] { return filled({kWidth, kHeight}, QImage::Format_RGB32); }},
        {"premultiplied alpha", [&] { return filled({kWidth, kHeight}, QImage::Format_ARGB32_Premultiplied); }},
        {"24-bit", [&] { return filled({kWidth, kHeight}, QImage::Format_RGB888); }},
        {"16-bit", [&] { return filled({kWidth, kHeight}, QImage::Format_RGB16); }},
        {"smaller screen", [&] { return filled({1280, 720}, QImage::Format_RGB32); }},
        {"larger screen", [&] { return filled({3840, 2160}, QImage::Format_ARGB32); }},
        {"odd size", [&] { return filled({1921, 1081}, QImage::Format_RGB32); }},
        {"one pixel", [&] { return filled({1, 1}, QImage::Format_RGB32); }},
        {"indexed", [&] {
             QImage image(640, 480, QImage::Format_Indexed8);
             image.setColorTable({fill.rgb()});
             image.fill(0);
             return image;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage frame = videoshare::normalizedFrame(row.make(), kWidth, kHeight);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame.size(), QSize(kWidth, kHeight));
        EXPECT_TRUE(frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32)
            << frame.format();
        EXPECT_EQ(frame.bytesPerLine(), kWidth * 4);
        EXPECT_EQ(frame.sizeInBytes(), qsizetype(kWidth) * kHeight * 4);
        const QColor centre = frame.pixelColor(kWidth / 2, kHeight / 2);
        // 16-bit keeps 5 or 6 bits per channel.
        EXPECT_NEAR(centre.red(), fill.red(), 8);
        EXPECT_NEAR(centre.green(), fill.green(), 8);
        EXPECT_NEAR(centre.blue(), fill.blue(), 8);
    }
    EXPECT_TRUE(videoshare::normalizedFrame(QImage(), kWidth, kHeight).isNull());
    EXPECT_TRUE(videoshare::normalizedFrame(filled({100, 100}, QImage::Format_RGB32), 1919, kHeight).isNull());
    EXPECT_TRUE(videoshare::normalizedFrame(filled({100, 100}, QImage::Format_RGB32), 0, 0).isNull());
}

// A private segment and set, gone when the test ends.
class PrivateShare
{
public:
    static constexpr int kW = 4;
    static constexpr int kH = 2;
    static constexpr int kSize = kW * kH * 3 / 2;

    PrivateShare()
    {
        info.cameraid = 0;
        info.width = kW;
        info.height = kH;
        info.size = kSize;
        info.shmid = shmget(IPC_PRIVATE, kSize, IPC_CREAT | 0600);
        info.attachment.reset(new CNT_ShmAttachment(info.shmid));
        info.addr = info.attachment->address();
        info.sem.reset(new CNT_Semaphore(IPC_PRIVATE));
        info.semid = info.sem->create_sem(1);
        // Freed once detached.
        if (info.shmid != -1)
            shmctl(info.shmid, IPC_RMID, nullptr);
    }
    ~PrivateShare()
    {
        if (info.semid != -1)
            semctl(info.semid, 0, IPC_RMID);
    }
    bool valid() const { return info.addr && info.sem->id != -1; }
    QByteArray content() const { return QByteArray(static_cast<const char*>(info.addr), kSize); }
    void fill(char c) { std::memset(info.addr, c, kSize); }

    VideoShareInfo info;
};

TEST(VideoFrameCopy, WritesI420UnderTheSemaphoreOnlyIntoAUsableShare)
{
    // Four distinct colours, 4 x 2, BGRA.
    const uchar bgra[] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255,
                          0, 0, 0, 255,   40, 80, 120, 255, 200, 100, 50, 255, 128, 128, 128, 255};
    cv::Mat reference;
    cv::cvtColor(cv::Mat(PrivateShare::kH, PrivateShare::kW, CV_8UC4, const_cast<uchar*>(bgra)), reference,
                 cv::COLOR_BGRA2YUV_I420);
    const QByteArray expected(reinterpret_cast<const char*>(reference.data), PrivateShare::kSize);

    struct Row
    {
        const char* name;
        std::function<void(VideoShareInfo&)> change;
        bool nullBits;
        bool writes;
    };
    const Row rows[] = {
        {"usable share", [](VideoShareInfo&) {}, false, true},
        {"no pixels", [](VideoShareInfo&) {}, true, false},
        {"no segment id", [](VideoShareInfo& s) { s.shmid = -1; }, false, false},
        {"no semaphore id", [](VideoShareInfo& s) { s.semid = -1; }, false, false},
        {"not attached", [](VideoShareInfo& s) { s.addr = nullptr; }, false, false},
        {"odd width", [](VideoShareInfo& s) { s.width = 3; s.size = 3 * 2 * 3 / 2; }, false, false},
        {"size of another frame", [](VideoShareInfo& s) { s.size = PrivateShare::kSize + 6; }, false, false},
        {"semaphore not reset: written unguarded",
         [](VideoShareInfo& s) { s.sem.reset(new CNT_Semaphore(-1)); }, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrivateShare target;
        ASSERT_TRUE(target.valid());
        target.fill(char(0xAB));
        const QByteArray before = target.content();
        VideoShareInfo s = target.info;
        row.change(s);
        cv::Mat scratch;
        EXPECT_EQ(videoshare::writeFrame(s, row.nullBits ? nullptr : bgra, scratch), row.writes);
        EXPECT_EQ(target.content(), row.writes ? expected : before);
        EXPECT_EQ(semValue(target.info.semid), 1);
    }

    // Held by a reader: the frame is skipped after a bounded wait.
    PrivateShare held;
    ASSERT_TRUE(held.valid());
    held.fill(char(0xAB));
    ASSERT_TRUE(setSemValue(held.info.semid, 0));
    cv::Mat scratch;
    QElapsedTimer wait;
    wait.start();
    EXPECT_FALSE(videoshare::writeFrame(held.info, bgra, scratch));
    EXPECT_GE(wait.elapsed(), CNT_Semaphore::kWaitMs * 95 / 100);
    EXPECT_LT(wait.elapsed(), qntest::scaled(2000));
    EXPECT_EQ(held.content(), QByteArray(PrivateShare::kSize, char(0xAB)));
}

TEST(VideoSemaphore, CopierHoldsAreUndoneWhenItsProcessEnds)
{
    // A writer that dies between -1 and +1 must not leave the frame held.
    const int semid = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    ASSERT_NE(semid, -1);
    ASSERT_TRUE(setSemValue(semid, 1));
    const pid_t child = fork();
    if (child == 0) {
        CNT_Semaphore sem(IPC_PRIVATE);
        sem.id = semid;
        _exit(sem.P_sem(1000) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(semValue(semid), 1);
    semctl(semid, 0, IPC_RMID);
}

}  // namespace

// ---- With the monitor agent ----

namespace {

// The link against the python3 stand-in agent: its heartbeat replies decide
// whether frames are written, the offer names the segment the reader finds by key, and
// frames stop once the agent says the station is not registered.
class VideoWithAgentTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        keyDir = programDir.path();
        ASSERT_TRUE(QDir(agent.path()).exists());
        port = qntest::freeTcpPort();
        StationSettings settings;
        ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kVideoKeyPath), keyDir));
        ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kAgentPort), int(port)));
        hub.reset(new QVX_NETMN(settings));
        hub->setWorkTask(true, true, false);
        link.reset(new ViewWatch2MORVY(hub.get(), settings));

        window.reset(new qntest::FakeMainWindow);
        pattern = showPattern(*window);

        setReply(false);
        standin.start(QStringLiteral("/usr/bin/python3"),
                      {agenttest::standinScript(), QStringLiteral("--port"), QString::number(port),
                       QStringLiteral("--dir"), agent.path()});
        ASSERT_TRUE(qntest::waitFor([&] { return agent.ready(); }, 20000))
            << standin.readAllStandardError().toStdString();
    }

    void TearDown() override
    {
        agenttest::dropLink(link, hub);
        window.reset();
        removeVideoIpc(keyDir);
        // The stand-in ends when its folder goes; ours to end otherwise.
        QDir(agent.path()).removeRecursively();
        if (!standin.waitForFinished(3000)) {
            standin.kill();
            standin.waitForFinished(3000);
        }
        QThreadPool::globalInstance()->waitForDone(5000);
    }

    void setReply(bool registered)
    {
        agent.setReply(registered ? R"({"result": {"cntserver": true, "register": true}})"
                                  : R"({"result": {"cntserver": true, "register": false}})");
    }

    // The bodies the stand-in received on `path`.
    QList<QJsonObject> requests(const QString& path) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& entry : agent.requests(path))
            found << entry.value("body").toObject();
        return found;
    }

    int written() const { return link->videoThread ? link->videoThread->framesWritten() : -1; }

    QString keyDir;
    agenttest::StandinFolder agent{programDir.filePath(QStringLiteral("agent"))};
    quint16 port = 0;
    std::unique_ptr<QVX_NETMN> hub;
    std::unique_ptr<ViewWatch2MORVY> link;
    std::unique_ptr<qntest::FakeMainWindow> window;
    PatternWidget* pattern = nullptr;
    QProcess standin;
};

TEST_F(VideoWithAgentTest, OfferNamesTheKeyedSegmentAndFramesFlowOnlyWhileAllowed)
{
    link->init();
    ASSERT_NE(link->videoThread, nullptr);
    const VideoShareInfo share = link->videoShares.value(0);

    // The offer, as the agent received it.
    ASSERT_TRUE(qntest::waitFor([&] { return !requests("/inline/bymain/offervideomem").isEmpty(); }, 10000));
    const QJsonArray offered = requests("/inline/bymain/offervideomem").first().value("memoryinfo").toArray();
    ASSERT_EQ(offered.size(), 1);
    const QJsonObject memory = offered.first().toObject();
    EXPECT_EQ(memory.value("shmid").toInt(), share.shmid);
    EXPECT_EQ(memory.value("semid").toInt(), share.semid);
    EXPECT_EQ(memory.value("cameraid").toInt(), 0);
    EXPECT_EQ(memory.value("size").toInt(), kFrameBytes);
    EXPECT_EQ(memory.value("width").toInt(), kWidth);
    EXPECT_EQ(memory.value("height").toInt(), kHeight);
    EXPECT_EQ(memory.value("fps").toInt(), 20);

    // Not registered yet: the grabs go on, nothing is written.
    link->sndHeartBeat();
    ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == -4; }, 10000));
    const int grabsBefore = link->videoThread->grabCount();
    ASSERT_TRUE(qntest::waitFor([&] { return link->videoThread->grabCount() >= grabsBefore + 3; }, 5000));
    EXPECT_EQ(written(), 0);

    setReply(true);
    link->sndHeartBeat();
    ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == 1; }, 10000));
    ASSERT_TRUE(qntest::waitFor([&] { return written() > 0; }, 10000));

    const QString expected = programDir.filePath(QStringLiteral("expected.png"));
    ASSERT_TRUE(window->grab().toImage().save(expected));
    const QString decoded = qntest::artifactPath(QStringLiteral("remote/video/decoded_with_agent.png"));
    const ReaderResult reader = runReader({QStringLiteral("read"), keyDir, QStringLiteral("0"), decoded, expected});
    ASSERT_TRUE(reader.finished);
    ASSERT_EQ(reader.exitCode, 0) << reader.errors.toStdString();
    const QJsonObject found = reader.json();
    EXPECT_EQ(found.value("shmid").toInt(), memory.value("shmid").toInt());
    EXPECT_EQ(found.value("semid").toInt(), memory.value("semid").toInt());
    EXPECT_LE(found.value("flat_max_diff").toInt(), 6) << reader.output.toStdString();

    // Not registered any more: frames stop.
    setReply(false);
    link->sndHeartBeat();
    ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == -4; }, 10000));
    // A copy that was under way when the reply came may still land.
    pumpEvents(300);
    const int writtenWhenRefused = written();
    pattern->setVariant(1);
    pumpEvents(600);
    EXPECT_EQ(written(), writtenWhenRefused);
    EXPECT_GT(static_cast<const uchar*>(share.addr)[kProbeY * kWidth + kProbeX], 200);
}

}  // namespace
