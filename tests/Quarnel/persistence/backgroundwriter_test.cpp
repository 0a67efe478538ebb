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

}  // namespace
