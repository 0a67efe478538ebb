// The start-up pieces that can run inside a test: the version file and the
// wait for network cards and cameras.
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPair>
#include <QtCore/QVector>

#include <gtest/gtest.h>

#include "globals.h"
#include "platformpaths.h"
#include "startup.h"
#include "testsupport.h"

namespace {

// Tests two start-up steps without a running application. writeVersionToJson merges the version
// and the global camera count into "cnt_net/config.json" while preserving other keys, and it
// leaves unusable files untouched. waitForNetworkAndCameras either returns at once or starts a
// detached network-card script and reports progress over fifteen injected sleeps. Each fixture
// saves and restores the global state it changes: numCamera for the version file, and the platform
// plugin path variable for the wait.
class VersionFile : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        _oldCameras = numCamera;
        numCamera = 3;
        // The log manager has made it by the time start-up writes the file.
        QDir().mkpath(programDir.filePath(QStringLiteral("cnt_net")));
    }
    void TearDown() override { numCamera = _oldCameras; }

    static constexpr const char* kPath = "cnt_net/config.json";

private:
    int _oldCameras = 0;
};

struct VersionCase
{
    const char* name;
    bool exists;
    QByteArray before;
    QJsonObject expected;  // empty: the file is left as it was
};

TEST_F(VersionFile, MergesVersionAndCameraCountKeepingOtherKeys)
{
    // camcount is 3 because SetUp sets numCamera to 3.
    const QJsonObject ours{{"version", "18.0.2.9"}, {"camcount", 3}};
    // A missing, empty or whitespace-only file yields exactly the two keys; an existing object
    // keeps its foreign keys while version "17.1" and camcount 8 are overwritten.
    const QVector<VersionCase> cases = {
        {"missing", false, {}, ours},
        {"empty", true, "", ours},
        {"blank", true, " \n", ours},
        {"other keys kept, ours replaced", true,
         R"({"devicename": "press 7", "version": "17.1", "camcount": 8, "serverport": 10440})",
         QJsonObject{{"devicename", "press 7"}, {"version", "18.0.2.9"}, {"camcount", 3}, {"serverport", 10440}}},
    };
    for (const VersionCase& c : cases) {
        // Removing the file first keeps each case independent of the previous case's output.
        QFile::remove(programDir.filePath(kPath));
        if (c.exists) {
            ASSERT_TRUE(programDir.writeFile(kPath, c.before)) << c.name;
        }
        writeVersionToJson();
        const QByteArray after = programDir.readFile(kPath);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(after, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.name << ": " << after.toStdString();
        EXPECT_EQ(doc.object(), c.expected) << c.name << ": " << after.toStdString();
        // The network programs beside the station read the indented form.
        EXPECT_TRUE(after.contains("\n    \"camcount\": 3")) << c.name << ": " << after.toStdString();
    }
}

TEST_F(VersionFile, LeavesAFileWithoutAJsonObjectAsItIsAndLogsIt)
{
    // Its other keys belong to the network programs: replacing the file
    // with two keys would lose their settings.
    const QVector<QPair<const char*, QByteArray>> cases = {
        {"broken", R"({"devicename": "press 7", "serverport": )"},
        {"array", R"(["devicename"])"},
        {"binary", QByteArray("\x00\xff{", 3)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(programDir.writeFile(kPath, c.second)) << c.first;
        // A fresh capture per case means the log check sees only this case's messages.
        qntest::LogCapture log;
        writeVersionToJson();
        EXPECT_EQ(programDir.readFile(kPath), c.second) << c.first;
        EXPECT_TRUE(log.contains(QStringLiteral("holds no JSON object"))) << c.first;
    }
}

TEST_F(VersionFile, AnUnwritableFolderLeavesNothingBehind)
{
    // "cnt_net" is a file here: nothing can be written below it.
    ASSERT_TRUE(QDir(programDir.path()).rmdir(QStringLiteral("cnt_net")));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net"), "not a folder"));
    qntest::LogCapture log;
    writeVersionToJson();
    // The blocking file's content must be unchanged after the failed write.
    EXPECT_EQ(programDir.readFile(QStringLiteral("cnt_net")), QByteArray("not a folder"));
    EXPECT_TRUE(log.contains(QStringLiteral("cannot write")));
}

class NetworkAndCameraWait : public ::testing::Test
{
protected:
    void SetUp() override { _old = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH"); }
    void TearDown() override { qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", _old); }

    // Clears the recorded steps and the sleep count, then runs the wait with a progress callback
    // that records each step. The sleep callback only counts, so the test does not spend the real
    // seconds.
    bool run()
    {
        steps.clear();
        sleeps = 0;
        return startup::waitForNetworkAndCameras(
            [this](int percent, const QString& text) { steps.append({percent, text}); }, [this] {
                // A step is shown after each second, never before it.
                ++sleeps;
                sleptBeforeStep.append(sleeps);
            });
    }

    QVector<QPair<int, QString>> steps;
    QVector<int> sleptBeforeStep;
    int sleeps = 0;

private:
    QByteArray _old;
};

TEST_F(NetworkAndCameraWait, StationsOwnQtSkipsTheScriptAndTheWait)
{
    // With this plugin path the wait is skipped entirely: it returns false, reports no steps,
    // sleeps zero times and runs no command.
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/opt/Qt5.15.7/plugins/platforms");
    EXPECT_FALSE(run());
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(sleeps, 0);
    EXPECT_TRUE(qntest::commands().calls().isEmpty()) << qntest::commands().lines().join('\n').toStdString();
}

TEST_F(NetworkAndCameraWait, OtherwiseStartsTheScriptAndWaitsFifteenSecondsOnTheSplash)
{
    // An empty path, a system plugin path and the same prefix without its last folder all take the
    // waiting path.
    for (const char* path : {"", "/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms", "/opt/Qt5.15.7/plugins"}) {
        // Resetting the recorder per iteration makes the single-call check apply to this run
        // alone.
        qntest::commands().reset();
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", path);
        EXPECT_TRUE(run()) << path;
        EXPECT_EQ(sleeps, 15) << path;

        const QList<qntest::RecordedCommand> calls = qntest::commands().calls();
        ASSERT_EQ(calls.size(), 1) << path;
        // The script is launched detached with python3, from the program folder, so the station
        // does not block on it.
        EXPECT_TRUE(calls[0].detached) << path;
        EXPECT_EQ(calls[0].line(), QStringLiteral("python3 ")
                                       + PlatformPaths::programPath(QStringLiteral("cnt_net/venskmx7_upnetcard.py")))
            << path;
        EXPECT_EQ(calls[0].workingDir, PlatformPaths::programDir()) << path;

        const QString cards = QObject::tr("配置网卡中...");
        const QString cameras = QObject::tr("等待相机开启...");
        // Five network-card steps, 6 to 10, are followed by eleven camera steps, 15 to 42: sixteen
        // steps against fifteen counted sleeps.
        const QVector<QPair<int, QString>> expected = {
            {6, cards}, {7, cards}, {8, cards}, {9, cards}, {10, cards}, {15, cameras},
            {18, cameras}, {21, cameras}, {23, cameras}, {26, cameras}, {29, cameras},
            {31, cameras}, {34, cameras}, {37, cameras}, {39, cameras}, {42, cameras}};
        EXPECT_EQ(steps, expected) << path;
    }
}

TEST_F(NetworkAndCameraWait, AScriptThatDoesNotStartStillGetsItsTime)
{
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "");
    // A failed detached start is only logged; the fifteen sleeps and sixteen steps still happen
    // and the wait still returns true.
    qntest::commands().setDetachedResult(false);
    qntest::LogCapture log;
    EXPECT_TRUE(run());
    EXPECT_EQ(sleeps, 15);
    EXPECT_EQ(steps.size(), 16);
    EXPECT_TRUE(log.contains(QStringLiteral("network-card script did not start")));
}

}  // namespace
