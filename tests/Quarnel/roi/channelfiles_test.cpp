// Template files written on the GUI thread and on a writer thread: the file
// of every slot and the template the channel holds for it agree, whatever
// ends first; a template taken on the GUI thread waits for nothing but a
// write of its own slot, and that only for a bounded time.
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include "backgroundwriter.h"
#include "channelfiles.h"
#include "flushstandin.h"
#include "logcapture.h"
#include "tempprogramdir.h"
#include "testchannel.h"
#include "waitfor.h"

namespace {

Q_LOGGING_CATEGORY(lcChannelFilesTest, "quarnel.test.channelfiles")

constexpr int kWidth = 62;  // grey lines of the file are padded to 64
constexpr int kHeight = 8;
constexpr int kSlots = 3;
constexpr int kDetect = 1;

// A frame of its own for every value.
std::vector<unsigned char> frameOf(const CameraChannel& ch, int value)
{
    std::vector<unsigned char> frame(size_t(ch.frameBytes));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>((value * 37 + int(i)) & 0xFF);
    return frame;
}

// What a restart takes from a slot's file, as the camera view loads it;
// empty when it would take nothing.
std::vector<unsigned char> restartLoads(const CameraChannel& ch, int detect, int slot)
{
    QImage image;
    if (!image.load(ChannelFiles::templatePath(ch.cameraIndex, detect, slot)) || image.width() != ch.imageWidth
        || image.height() != ch.imageHeight || qint64(image.depth()) * ch.imageWidth * ch.imageHeight != qint64(ch.frameBytes) * 8)
        return {};
    const size_t line = size_t(ch.frameBytes / ch.imageHeight);
    std::vector<unsigned char> frame(size_t(ch.frameBytes));
    for (int y = 0; y < ch.imageHeight; ++y)
        std::memcpy(frame.data() + size_t(y) * line, image.constScanLine(y), line);
    return frame;
}

// The template the channel holds; empty for none.
std::vector<unsigned char> held(const CameraChannel& ch, int detect, int slot)
{
    std::vector<unsigned char> frame(size_t(ch.frameBytes));
    if (!ch.templateFrame(detect, slot, frame.data()))
        frame.clear();
    return frame;
}

QString fileKey(int camera, int slot)
{
    return QStringLiteral("cammer%1%2/template%3.bmp").arg(camera + 1).arg(kDetect + 1).arg(slot);
}

class ChannelFilesTest : public ::testing::Test
{
protected:
    static std::unique_ptr<qntest::TestChannel> channel(int camera)
    {
        auto ch = std::make_unique<qntest::TestChannel>(camera, kWidth, kHeight, 1920, 1080);
        ch->allocateFrames(false, kSlots);
        return ch;
    }

    // The automatic update's way: the file on `writer`, the slot on this
    // thread once it is whole.
    bool update(CameraChannel& ch, int slot, const std::vector<unsigned char>& frame)
    {
        return ChannelFiles(ch).writeTemplateLater(kDetect, slot, frame.data(), writer, &context,
                                                   [this](bool taken, const QString&) { taken ? ++takes : ++refusals; });
    }

    // Every queued write has run and what it took has been taken here.
    void settle()
    {
        ASSERT_TRUE(writer.waitIdle(qntest::scaled(10000)));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    static void expectEverySlotAgrees(const CameraChannel& ch)
    {
        for (int slot = 0; slot < kSlots; ++slot)
            EXPECT_EQ(restartLoads(ch, kDetect, slot), held(ch, kDetect, slot))
                << "camera " << ch.cameraIndex + 1 << " slot " << slot;
    }

    qntest::TempProgramDir programDir;
    BackgroundWriter writer{QStringLiteral("template files"), 18, lcChannelFilesTest()};
    QObject context;
    int takes = 0;
    int refusals = 0;
};

// Whatever the slot and whatever ends first, the file of every slot is the
// template the channel holds, so a restart inspects with the templates in
// use: the editor's template of another slot does not make the update of
// slot 0 land on disk only; a write of the same slot on this thread is the
// one that stays; a file that cannot be written is not taken, and one that
// landed is taken while it is the file on disk.
TEST_F(ChannelFilesTest, FileAndTemplateOfEverySlotAgreeWhateverEndsFirst)
{
    enum class Update { Stalled, Fails, Landed };
    struct Case
    {
        const char* name;
        Update update;    // slot 0's update, when this thread writes
        int slot;         // the slot this thread writes
        bool ownFails;    // this thread's file cannot be written
        int expected[kSlots];  // the frame every slot holds at the end: 0 old, 1 update, 2 this thread's, -1 none
    };
    const Case cases[] = {
        {"the editor writes slot 2 while slot 0's file is being written", Update::Stalled, 2, false, {1, -1, 2}},
        {"the resample writes slot 0 while its file is being written", Update::Stalled, 0, false, {2, -1, -1}},
        {"slot 0's file cannot be written while the editor writes slot 2", Update::Fails, 2, false, {0, -1, 2}},
        {"slot 0's update landed and this thread's slot 0 fails before it is taken", Update::Landed, 0, true,
         {1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(programDir.filePath(QStringLiteral("cammer12"))).removeRecursively();
        takes = refusals = 0;
        auto ch = channel(0);
        const std::vector<unsigned char> frames[] = {frameOf(*ch, 1), frameOf(*ch, 2), frameOf(*ch, 3)};
        ASSERT_TRUE(ChannelFiles(*ch).writeTemplate(kDetect, 0, frames[0].data()));
        if (c.update == Update::Landed) {
            ASSERT_TRUE(update(*ch, 0, frames[1]));
            // Whole on disk; it is taken once this thread's events run.
            ASSERT_TRUE(writer.waitIdle(qntest::scaled(5000)));
        }
        {
            QStringList failing;
            if (c.update == Update::Fails)
                failing << fileKey(0, 0);
            if (c.ownFails)
                failing << fileKey(0, c.slot);
            // Held long past the bound: a write that waits for it is seen.
            qntest::HeldFlush disk(c.update == Update::Stalled ? QStringList{fileKey(0, 0)} : QStringList(),
                                   qntest::scaled(5 * ChannelFiles::kTemplateWaitMs), failing);
            if (c.update != Update::Landed) {
                ASSERT_TRUE(update(*ch, 0, frames[1]));
            }
            if (c.update == Update::Stalled) {
                ASSERT_TRUE(disk.waitEntered(qntest::scaled(5000)));
                // The same slot: the file being written lands first, within the bound.
                std::thread opener;
                if (c.slot == 0)
                    opener = std::thread([&disk] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(ChannelFiles::kTemplateWaitMs / 10));
                        disk.open();
                    });
                QString error;
                bool busy = true;
                EXPECT_TRUE(ChannelFiles(*ch).writeTemplate(kDetect, c.slot, frames[2].data(), &error, &busy))
                    << error.toStdString();
                EXPECT_FALSE(busy);
                if (c.slot != 0) {
                    EXPECT_FALSE(disk.passed()) << "waited for another slot's file";
                }
                if (opener.joinable())
                    opener.join();
            } else {
                if (c.update == Update::Fails) {
                    ASSERT_TRUE(writer.waitIdle(qntest::scaled(5000)));
                }
                EXPECT_EQ(ChannelFiles(*ch).writeTemplate(kDetect, c.slot, frames[2].data()), !c.ownFails);
            }
            disk.open();
            settle();
        }
        for (int slot = 0; slot < kSlots; ++slot) {
            const int want = c.expected[slot];
            EXPECT_EQ(held(*ch, kDetect, slot), want < 0 ? std::vector<unsigned char>() : frames[want])
                << "slot " << slot;
        }
        expectEverySlotAgrees(*ch);
        EXPECT_EQ(takes + refusals, 1);
    }
}

// A template taken on this thread waits for no other camera's file, and for
// no write of its own camera still queued behind one: another camera's
// stalled file holds neither the resample of a camera whose update is queued
// behind it nor the editor's template of another slot. The update queued
// behind then writes nothing over the newer template.
TEST_F(ChannelFilesTest, ATemplateTakenHereWaitsForNoOtherCamerasFile)
{
    auto first = channel(0);
    auto second = channel(1);
    const std::vector<unsigned char> old = frameOf(*first, 1);
    for (CameraChannel* ch : {first.get(), second.get()})
        ASSERT_TRUE(ChannelFiles(*ch).writeTemplate(kDetect, 0, old.data()));
    const std::vector<unsigned char> update1 = frameOf(*first, 2);
    const std::vector<unsigned char> update2 = frameOf(*first, 3);
    const std::vector<unsigned char> resample2 = frameOf(*first, 4);
    const std::vector<unsigned char> editor1 = frameOf(*first, 5);
    {
        qntest::HeldFlush disk({fileKey(0, 0)}, qntest::scaled(5 * ChannelFiles::kTemplateWaitMs));
        ASSERT_TRUE(update(*first, 0, update1));
        ASSERT_TRUE(disk.waitEntered(qntest::scaled(5000)));
        ASSERT_TRUE(update(*second, 0, update2));

        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(ChannelFiles(*second).writeTemplate(kDetect, 0, resample2.data()));
        EXPECT_TRUE(ChannelFiles(*first).writeTemplate(kDetect, 2, editor1.data()));
        EXPECT_FALSE(disk.passed()) << "waited " << clock.elapsed() << " ms for camera 1's stalled file";
        disk.open();
        settle();
    }
    EXPECT_EQ(held(*first, kDetect, 0), update1);
    EXPECT_EQ(held(*first, kDetect, 2), editor1);
    EXPECT_EQ(held(*second, kDetect, 0), resample2);
    expectEverySlotAgrees(*first);
    expectEverySlotAgrees(*second);
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(refusals, 1);
}

// The slot's own file still being written past the bound: the template is
// not taken, in memory or on disk, the caller learns that it was the wait
// (its message to the operator) and a line says so. The file being written
// lands afterwards and is taken.
TEST_F(ChannelFilesTest, ATemplateWhoseSlotIsWrittenPastTheBoundIsNotTaken)
{
    auto ch = channel(0);
    const std::vector<unsigned char> old = frameOf(*ch, 1);
    const std::vector<unsigned char> updated = frameOf(*ch, 2);
    const std::vector<unsigned char> resampled = frameOf(*ch, 3);
    ASSERT_TRUE(ChannelFiles(*ch).writeTemplate(kDetect, 0, old.data()));
    {
        qntest::HeldFlush disk({fileKey(0, 0)}, qntest::scaled(5 * ChannelFiles::kTemplateWaitMs));
        ASSERT_TRUE(update(*ch, 0, updated));
        ASSERT_TRUE(disk.waitEntered(qntest::scaled(5000)));

        qntest::LogCapture log;
        QElapsedTimer clock;
        clock.start();
        QString error;
        bool busy = false;
        EXPECT_FALSE(ChannelFiles(*ch).writeTemplate(kDetect, 0, resampled.data(), &error, &busy));
        const qint64 waited = clock.elapsed();
        EXPECT_TRUE(busy);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(disk.passed());
        EXPECT_GE(waited, ChannelFiles::kTemplateWaitMs - 20);
        EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("not taken")),
                  QStringList{QStringLiteral("camera 1 detection 2 template 0 not taken: its file was still being "
                                             "written after %1 ms")
                                  .arg(ChannelFiles::kTemplateWaitMs)})
            << log.dump();
        EXPECT_EQ(held(*ch, kDetect, 0), old);
        EXPECT_EQ(restartLoads(*ch, kDetect, 0), old);
        disk.open();
        settle();
    }
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(held(*ch, kDetect, 0), updated);
    expectEverySlotAgrees(*ch);
}

// Closed while their group is replaced, a camera's template files take no
// write: updates still queued write nothing, not even their folder, and say
// why; a template taken on this thread is refused at once, not as a busy
// disk. The one write under way runs to its end, and the wait for it is
// bounded. Opened again, the updates land as before.
TEST_F(ChannelFilesTest, ClosedTemplateFilesTakeNoWriteUntilOpenedAgain)
{
    auto first = channel(0);
    auto second = channel(1);
    const std::vector<unsigned char> old = frameOf(*first, 1);
    const std::vector<unsigned char> underWay = frameOf(*first, 2);
    const std::vector<unsigned char> queued = frameOf(*first, 3);
    const std::vector<unsigned char> resampled = frameOf(*first, 4);
    const std::vector<unsigned char> reopened = frameOf(*first, 5);
    ASSERT_TRUE(ChannelFiles(*first).writeTemplate(kDetect, 0, old.data()));
    const QString secondFolder = programDir.filePath(QStringLiteral("cammer22"));
    ASSERT_FALSE(QFileInfo::exists(secondFolder));

    std::vector<QString> reasons;
    const auto updateNoting = [&](CameraChannel& ch, const std::vector<unsigned char>& frame) {
        return ChannelFiles(ch).writeTemplateLater(kDetect, 0, frame.data(), writer, &context,
                                                   [&](bool taken, const QString& why) {
                                                       taken ? ++takes : ++refusals;
                                                       if (!taken)
                                                           reasons.push_back(why);
                                                   });
    };
    {
        qntest::HeldFlush disk({fileKey(0, 0)}, qntest::scaled(10000));
        ASSERT_TRUE(updateNoting(*first, underWay));
        ASSERT_TRUE(disk.waitEntered(qntest::scaled(5000)));
        ASSERT_TRUE(updateNoting(*first, queued));
        ASSERT_TRUE(updateNoting(*second, queued));

        for (CameraChannel* ch : {first.get(), second.get()})
            ch->templateWrites->close();
        EXPECT_TRUE(second->templateWrites->waitIdle(0)) << "no write of camera 2 runs";
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(first->templateWrites->waitIdle(200)) << "the write under way is still held";
        EXPECT_GE(clock.elapsed(), 190);

        qntest::LogCapture log;
        QString error;
        bool busy = true;
        clock.restart();
        EXPECT_FALSE(ChannelFiles(*first).writeTemplate(kDetect, 2, resampled.data(), &error, &busy));
        EXPECT_LT(clock.elapsed(), ChannelFiles::kTemplateWaitMs / 2) << "a closed slot is no busy disk";
        EXPECT_FALSE(busy);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("not taken")).size(), 1) << log.dump();
        EXPECT_TRUE(held(*first, kDetect, 2).empty());
        EXPECT_FALSE(QFileInfo::exists(ChannelFiles::templatePath(0, kDetect, 2)));

        disk.open();
        EXPECT_TRUE(first->templateWrites->waitIdle(qntest::scaled(5000)));
        settle();
    }
    // The write under way landed and is taken; the two queued wrote nothing.
    EXPECT_EQ(restartLoads(*first, kDetect, 0), underWay);
    EXPECT_EQ(held(*first, kDetect, 0), underWay);
    EXPECT_FALSE(QFileInfo::exists(secondFolder));
    EXPECT_TRUE(held(*second, kDetect, 0).empty());
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(refusals, 2);
    ASSERT_EQ(reasons.size(), 2u);
    for (const QString& why : reasons)
        EXPECT_FALSE(why.isEmpty()) << "told as a later template on disk";

    for (CameraChannel* ch : {first.get(), second.get()})
        ch->templateWrites->open();
    ASSERT_TRUE(updateNoting(*first, reopened));
    ASSERT_TRUE(updateNoting(*second, reopened));
    settle();
    EXPECT_EQ(held(*first, kDetect, 0), reopened);
    EXPECT_EQ(held(*second, kDetect, 0), reopened);
    expectEverySlotAgrees(*first);
    expectEverySlotAgrees(*second);
}

}  // namespace
