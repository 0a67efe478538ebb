// The three exports to a USB stick (data export of the settings screen,
// statistics export, temperature export) against a stick that faults while
// they write: it leaves the mount table halfway, or a flush fails. Each must
// report the failure, delete none of its originals and put nothing onto the
// bare mount point. And the stick they take is one the mount table lists.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include "diskmanager.h"
#include "flushstandin.h"
#include "globals.h"
#include "settingsscreentest.h"
#include "stationclock.h"
#include "statisticswidget.h"
#include "temperaturedata.h"
#include "testsupport.h"
#include "wizardparawidget.h"
#include "../persistence/stickfixture.h"

namespace {

const QString kUuid = QStringLiteral("EXPORT-SAFE");
const QString kDevice = QStringLiteral("/dev/sdb1");
const char kStatisticsExporter[] = "cnt_net/export_result_statistics/export_result_statistics";
const char kTemperatureExporter[] = "cnt_net/export_temperature/export_temperature";

bool put(const QString& path, const QByteArray& text) { return sticktest::writeText(path, text); }

CommandResult finished(const QByteArray& output)
{
    CommandResult r;
    r.started = true;
    r.finished = true;
    r.exitCode = 0;
    r.output = output;
    return r;
}

class StickExportsTest : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        numCamera = 2;
        gDNum = 1;
        StationClock::setOverride(QDateTime(QDate(2024, 5, 10), QTime(14, 5, 9)));
        qntest::actions().reset();

        // Test images, a day file and the stand-in exporters' results.
        ASSERT_TRUE(put(QStringLiteral("originalimage/cammer11/a.bmp"), "image a"));
        ASSERT_TRUE(put(QStringLiteral("originalimage/cammer11/sub/b.bmp"), "image b"));
        ASSERT_TRUE(put(QStringLiteral("originalimage/cammer21/c.bmp"), "image c"));
        ASSERT_TRUE(put(QStringLiteral("ResStatistics/2024-05-01.db"), "day"));
        qntest::commands().setHandler([](const qntest::RecordedCommand& c) {
            if (c.program.endsWith(QLatin1String(kStatisticsExporter))) {
                put(PlatformPaths::programPath("ResStatistics/report_1/summary.csv"), "summary");
                put(PlatformPaths::programPath("ResStatistics/report_1/charts/hours.png"), "chart");
                return finished("Done 1\n");
            }
            if (c.program.endsWith(QLatin1String(kTemperatureExporter))) {
                const QString dir = c.arguments.at(c.arguments.indexOf(QStringLiteral("-dir")) + 1);
                put(dir + "temperatures.csv", "t");
                put(dir + "more/regular.csv", "r");
                return finished("export finished\n");
            }
            return CommandResult();
        });

        mount = PlatformPaths::mountPoint(0);
        ASSERT_TRUE(QDir().mkpath(mount));
        sticktest::setMounts({sticktest::mountLine(kDevice, 0)});
        DiskManager::getInstance()->updateUPanInfo(sticktest::stick(kUuid, kDevice, 0));
        openScreen();
    }

    void TearDown() override
    {
        DiskManager::getInstance()->removeUPanInfo(QStringLiteral("FIRST-GONE"));
        DiskManager::getInstance()->removeUPanInfo(kUuid);
        StationClock::clearOverride();
        SettingsScreenTest::TearDown();
    }

    // Each export as the operator starts it; true when it reported success.
    // `afterChoice` runs once the stick is chosen, before anything is copied.
    bool dataExport(const QString& item = QStringLiteral("测试图"), std::function<void()> afterChoice = nullptr)
    {
        qntest::prompts().verifyAndReset();
        qntest::prompts().expectChoice({item});
        if (afterChoice)
            qntest::prompts().whileShown(afterChoice);
        qntest::prompts().expectQuestion(true);
        qntest::prompts().expectMessage();
        screen->SlotExportData();
        const QStringList shown = qntest::prompts().shownTexts();
        qntest::prompts().verifyAndReset();
        return shown.contains(lanStr(147));
    }

    // The worker as the statistics page starts it, on the stick the page chose.
    bool statisticsExport()
    {
        const StickChoice chosen = pickStick(*DiskManager::getInstance());
        ExportResultWorker worker;
        worker.target = chosen.mountPath;
        worker.targetDevice = chosen.device;
        QSignalSpy finish(&worker, &ExportResultWorker::finish);
        worker.work({QStringLiteral("2024-05-01"), QStringLiteral("2024-05-01")});
        return finish.size() == 1 && finish.at(0).at(0).toBool();
    }

    bool temperatureExport()
    {
        TemperatureData data;
        QSignalSpy finish(&data, &TemperatureData::sigExportFinish);
        struc_SearchCondition condition;
        condition.startTime = StationClock::currentDateTime().addSecs(-3600);
        condition.endTime = StationClock::currentDateTime();
        data.exportData(condition, ExportAllRecords);
        return qntest::waitFor([&] { return finish.size() == 1; }, 10000) && finish.at(0).at(0).toBool();
    }

    // What must still be in the program folder after a failed export.
    static QMap<QString, QByteArray> originals()
    {
        QMap<QString, QByteArray> all;
        for (const char* folder : {"originalimage", "ResStatistics", TemperatureData::kExportStaging}) {
            const auto entries = sticktest::tree(PlatformPaths::programPath(QLatin1String(folder)));
            for (auto it = entries.begin(); it != entries.end(); ++it)
                all.insert(QLatin1String(folder) + QLatin1Char('/') + it.key(), it.value());
        }
        return all;
    }

    QString mount;
};

TEST_F(StickExportsTest, AStickThatFaultsMidWriteFailsTheExportAndKeepsTheOriginals)
{
    struct Export
    {
        const char* name;
        std::function<bool()> run;
        // Present once the export has produced it (the temperature export
        // makes its files on this disk first).
        const char* made;
    };
    const Export exports[] = {
        {"data export", [&] { return dataExport(); }, nullptr},
        {"statistics export", [&] { return statisticsExport(); }, "ResStatistics/report_1/charts/hours.png"},
        {"temperature export", [&] { return temperatureExport(); },
         "cnt_net/workspace/temperature_export/2024-05-10_14.05.09.000_result/more/regular.csv"},
    };
    const struct
    {
        const char* name;
        sticktest::FaultyStick::Fault fault;
        int atFlush;
    } faults[] = {
        {"leaves the mount table at the first flush", sticktest::FaultyStick::Pulled, 1},
        {"leaves the mount table at the second flush", sticktest::FaultyStick::Pulled, 2},
        {"a file's flush fails", sticktest::FaultyStick::FlushFails, 1},
        {"a folder's flush fails", sticktest::FaultyStick::FolderFlushFails, 1},
    };
    for (const Export& e : exports) {
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(e.name) + ", " + f.name);
            const auto before = originals();
            QMap<QString, QByteArray> after;
            bool ok = true;
            {
                sticktest::FaultyStick stick(f.fault, mount, f.atFlush);
                ok = e.run();
                EXPECT_GE(stick.flushes(), f.atFlush) << "the fault was never reached";
                after = originals();
                if (f.fault == sticktest::FaultyStick::Pulled) {
                    // Nothing went onto the system disk under the bare mount point.
                    EXPECT_TRUE(sticktest::tree(mount).isEmpty()) << sticktest::tree(mount).keys().join(' ').toStdString();
                    QDir(stick.away()).removeRecursively();
                }
            }
            EXPECT_FALSE(ok);
            // Nothing deleted: what was there stays, with what this run made.
            for (auto it = before.begin(); it != before.end(); ++it)
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            if (e.made) {
                EXPECT_TRUE(after.contains(QLatin1String(e.made))) << after.keys().join(' ').toStdString();
            }

            // Put back for the next row: the stick mounted and empty.
            QDir(mount).removeRecursively();
            QDir().mkpath(mount);
            sticktest::setMounts({sticktest::mountLine(kDevice, 0)});
        }
    }

    // The same exports without a fault reach the stick and then clear up.
    EXPECT_TRUE(dataExport());
    EXPECT_TRUE(statisticsExport());
    EXPECT_TRUE(temperatureExport());
    EXPECT_EQ(QFile(mount + "/2024-05-10_14.05.09/originalimage/cammer11/sub/b.bmp").size(), 7);
    EXPECT_EQ(QFile(mount + "/2024-05-10_14.05.09/report_1/charts/hours.png").size(), 5);
    EXPECT_EQ(QFile(mount + "/2024-05-10_14.05.09.000_result/more/regular.csv").size(), 1);
    // The test folders of cameras 1 and 2 are empty, sub-folders and all.
    EXPECT_TRUE(QDir(PlatformPaths::programPath("originalimage/cammer11")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(QDir(PlatformPaths::programPath("originalimage/cammer21")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(QFileInfo::exists(PlatformPaths::programPath("ResStatistics/report_1")));
    EXPECT_FALSE(QFileInfo::exists(PlatformPaths::programPath("cnt_net/workspace/temperature_export/2024-05-10_14.05.09.000_result")));
}

TEST_F(StickExportsTest, AListedStickTheMountTableLacksIsPassedOver)
{
    // Listed first, but not mounted any more: its folder is the system disk's.
    DiskManager* disks = DiskManager::getInstance();
    disks->removeUPanInfo(kUuid);
    disks->updateUPanInfo(sticktest::stick(QStringLiteral("FIRST-GONE"), QStringLiteral("/dev/sdc1"), -1));
    disks->updateUPanInfo(sticktest::stick(kUuid, kDevice, 0));
    const QString gone = PlatformPaths::mountPoint(-1);
    ASSERT_TRUE(QDir().mkpath(gone));

    EXPECT_TRUE(dataExport());
    EXPECT_TRUE(temperatureExport());
    EXPECT_TRUE(sticktest::tree(gone).isEmpty());
    EXPECT_TRUE(QFileInfo(mount + "/2024-05-10_14.05.09/originalimage/cammer11/a.bmp").isFile());
    EXPECT_TRUE(QFileInfo(mount + "/2024-05-10_14.05.09.000_result/temperatures.csv").isFile());
}

// A copy is whole when it holds what was read from the original: the log
// that grows while it is exported (each log line of the export itself, a
// statistics minute) still reaches the stick as one export. A copy that
// reads back other bytes than were written fails the export, and nothing
// is deleted.
TEST_F(StickExportsTest, CopiesAreCheckedAgainstWhatWasReadNotAgainstTheLiveOriginal)
{
    const QString log = PlatformPaths::programPath("cnt_net/workspace/log/station.log");
    ASSERT_TRUE(put(log, "line 1\n"));
    const auto onStick = [this](const QString& path, const char* name) {
        return path.startsWith(mount + QLatin1Char('/')) && QFileInfo(path).fileName().contains(QLatin1String(name));
    };
    // After its copy reached the stick, the log gets one more line.
    const auto growLog = [&](int, const QString& path) {
        if (onStick(path, "station.log")) {
            QFile file(log);
            EXPECT_TRUE(file.open(QIODevice::Append) && file.write("line 2\n") == 7);
        }
        return true;
    };
    const struct
    {
        const char* item;
        const char* copy;
    } exports[] = {
        {"日志", "/2024-05-10_14.05.09/log/station.log"},
        {"全部文件", "/2024-05-10_14.05.09/cnt_net/workspace/log/station.log"},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.item);
        {
            qntest::FlushStandIn flush(growLog);
            EXPECT_TRUE(dataExport(QString::fromUtf8(e.item)));
        }
        const QString copy = mount + QLatin1String(e.copy);
        EXPECT_TRUE(sticktest::tree(mount).contains(QDir(mount).relativeFilePath(copy)));
        QFile copied(copy);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copied.readAll().startsWith("line 1\n"));
        QDir(mount + "/2024-05-10_14.05.09").removeRecursively();
    }

    // The stick gives other bytes back for a test image: a failure, and the
    // test images all stay.
    const auto before = originals();
    {
        qntest::FlushStandIn flush([&](int fd, const QString& path) {
            return !onStick(path, "a.bmp") || qntest::spoilByte(fd, 2);
        });
        EXPECT_FALSE(dataExport());
    }
    EXPECT_EQ(originals(), before);
}

// The stick an export chose is a device on a mount point: another device
// mounted over that point meanwhile (a stick swapped in a hub and mounted by
// someone else) gets nothing from any export.
TEST_F(StickExportsTest, ASecondDeviceOnTheChosenPointMakesEveryExportRefuse)
{
    const QString other = sticktest::mountLine(QStringLiteral("/dev/sdc1"), 0);
    const auto secondDevice = [&] { sticktest::setMounts({sticktest::mountLine(kDevice, 0), other}); };
    struct Export
    {
        const char* name;
        std::function<bool()> run;
    };
    const Export exports[] = {
        {"data export", [&] { return dataExport(QStringLiteral("测试图"), secondDevice); }},
        {"statistics export", [&] { return statisticsExport(); }},
        {"temperature export", [&] { return temperatureExport(); }},
    };
    // The statistics and temperature exporters run after the choice.
    qntest::commands().setHandler([&](const qntest::RecordedCommand& c) {
        secondDevice();
        if (c.program.endsWith(QLatin1String(kStatisticsExporter))) {
            put(PlatformPaths::programPath("ResStatistics/report_1/summary.csv"), "summary");
            return finished("Done 1\n");
        }
        if (c.program.endsWith(QLatin1String(kTemperatureExporter))) {
            const QString dir = c.arguments.at(c.arguments.indexOf(QStringLiteral("-dir")) + 1);
            put(dir + "temperatures.csv", "t");
            return finished("export finished\n");
        }
        return CommandResult();
    });
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        sticktest::setMounts({sticktest::mountLine(kDevice, 0)});
        const auto before = originals();
        EXPECT_FALSE(e.run());
        EXPECT_TRUE(sticktest::tree(mount).isEmpty()) << sticktest::tree(mount).keys().join(' ').toStdString();
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(originals().value(it.key()), it.value()) << it.key().toStdString();
    }
}

}  // namespace
