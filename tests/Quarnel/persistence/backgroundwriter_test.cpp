#include <atomic>
#include <mutex>
#include <vector>

#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include "backgroundwriter.h"
#include "logcapture.h"

namespace {

Q_LOGGING_CATEGORY(lcWriterTest, "quarnel.test.writer")

// Holds the writer's thread inside a job until released.
class Gate
{
public:
    void wait()
    {
        entered = true;
        while (!_open)
            QThread::msleep(1);
    }
    void open() { _open = true; }
    std::atomic<bool> entered{false};

private:
    std::atomic<bool> _open{false};
};

// Jobs run one after the other in the order posted, on a thread that is not
// the poster's; a full queue refuses, never drops one already queued, and
// tells the refusals by camera, once a second and once drained.
TEST(BackgroundWriter, RunsJobsInOrderAndRefusesWhenFullWithASummary)
{
    qntest::LogCapture log;
    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<bool> offThread{true};
    const Qt::HANDLE poster = QThread::currentThreadId();
    Gate gate;
    {
        BackgroundWriter writer(QStringLiteral("test frames"), 3, lcWriterTest());
        ASSERT_TRUE(writer.post(0, [&] { gate.wait(); }));
        while (!gate.entered)
            QThread::msleep(1);
        // Three wait behind the running one; the next four are refused.
        for (int i = 0; i < 7; ++i) {
            const bool queued = writer.post(i % 2, [&, i] {
                if (QThread::currentThreadId() == poster)
                    offThread = false;
                std::lock_guard<std::mutex> lock(mutex);
                ran.push_back(i);
            });
            EXPECT_EQ(queued, i < 3) << i;
        }
        EXPECT_EQ(writer.pending(), 4);
        EXPECT_EQ(writer.droppedCount(), 4);
        EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("queue full")),
                  QStringList{QStringLiteral("test frames dropped, queue full (3 waiting): camera 2: 1; "
                                             "1 since the last line, 1 in all")});
        EXPECT_FALSE(writer.waitIdle(50)) << "a job is still held";
        gate.open();
        EXPECT_TRUE(writer.waitIdle(5000));
        EXPECT_EQ(writer.pending(), 0);
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(offThread);
    const QStringList lines = log.find(QtWarningMsg, QStringLiteral("queue full"));
    ASSERT_EQ(lines.size(), 2) << log.dump();
    EXPECT_EQ(lines.at(1), QStringLiteral("test frames dropped, queue full (3 waiting): camera 1: 2, camera 2: 1; "
                                          "3 since the last line, 4 in all"));
}

// The end of the writer runs what is still queued: nothing posted is lost.
TEST(BackgroundWriter, EndingRunsEveryJobStillQueued)
{
    std::atomic<int> ran{0};
    {
        BackgroundWriter writer(QStringLiteral("test frames"), 8, lcWriterTest());
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(writer.post(-1, [&] {
                QThread::msleep(5);
                ++ran;
            }));
    }
    EXPECT_EQ(ran, 8);
}

// With a bound on bytes too, a job counts its bytes from its post until it
// has run (the one running included): one that would pass the bound is
// refused even while jobs are free, one that reaches it exactly is taken, and
// the refusals go into the same summary, by camera.
TEST(BackgroundWriter, BytesBoundTheQueueToTheByteAndRefusalsAreSummed)
{
    qntest::LogCapture log;
    Gate gate;
    std::atomic<int> ran{0};
    const auto count = [&] { ++ran; };
    {
        BackgroundWriter writer(QStringLiteral("test frames"), 8, 100, lcWriterTest());
        EXPECT_EQ(writer.byteCapacity(), 100);
        ASSERT_TRUE(writer.post(0, [&] { gate.wait(); }, 60));
        while (!gate.entered)
            QThread::msleep(1);
        EXPECT_TRUE(writer.post(1, count, 40)) << "up to the bound";
        EXPECT_FALSE(writer.post(1, count, 1)) << "one byte past it";
        EXPECT_TRUE(writer.post(2, count)) << "a job without bytes: only the count of jobs bounds it";
        EXPECT_EQ(writer.pendingBytes(), 100);
        EXPECT_EQ(writer.pending(), 3);
        EXPECT_EQ(writer.droppedCount(), 1);
        EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("queue full")),
                  QStringList{QStringLiteral("test frames dropped, queue full (8 waiting or 100 bytes held): "
                                             "camera 2: 1; 1 since the last line, 1 in all")});
        gate.open();
        ASSERT_TRUE(writer.waitIdle(5000));
        EXPECT_EQ(writer.pendingBytes(), 0);
        // Alone and idle, a job past the bound is still refused; one at it is not.
        EXPECT_FALSE(writer.post(3, count, 101));
        EXPECT_FALSE(writer.post(2, count, 1000));
        EXPECT_TRUE(writer.post(3, count, 100));
        ASSERT_TRUE(writer.waitIdle(5000));
        EXPECT_EQ(writer.droppedCount(), 3);
    }
    EXPECT_EQ(ran, 3);
    const QStringList lines = log.find(QtWarningMsg, QStringLiteral("queue full"));
    ASSERT_EQ(lines.size(), 2) << log.dump();
    EXPECT_EQ(lines.at(1), QStringLiteral("test frames dropped, queue full (8 waiting or 100 bytes held): camera 3: 1, "
                                          "camera 4: 1; 2 since the last line, 3 in all"));
}

}  // namespace
