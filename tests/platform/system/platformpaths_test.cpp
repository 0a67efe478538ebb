/*
 * Checks how PlatformPaths maps host paths under a settable root and back, joins program paths
 * onto a program folder, and judges whether a path lies inside a base folder, then checks
 * StationClock's override. Root and program folder are process-wide settings, so each plain test
 * sets the ones it asserts on first. The fixture tests take their root and working folder from
 * qntest::ProgramDirTest, and the assertions expect that root to hold a proc/cpuinfo and mount
 * folders.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include "platformpaths.h"
#include "stationclock.h"
#include "testsupport.h"

namespace {

TEST(PlatformPaths, PutsHostPathsUnderTheRoot)
{
    PlatformPaths::setRoot("/tmp/deskroot/");
    EXPECT_EQ(PlatformPaths::path("/proc/cpuinfo"), QString("/tmp/deskroot/proc/cpuinfo"));
    // mountPoint(-1) gives the bare mnt folder, and a number such as 2 is appended to it as mnt2.
    EXPECT_EQ(PlatformPaths::mountPoint(-1), QString("/tmp/deskroot/mnt"));
    EXPECT_EQ(PlatformPaths::mountPoint(2), QString("/tmp/deskroot/mnt2"));
    EXPECT_EQ(PlatformPaths::hostPath("/tmp/deskroot/dev/sdb1"), QString("/dev/sdb1"));
    EXPECT_EQ(PlatformPaths::hostPath("/dev/sdb1"), QString("/dev/sdb1"));
    // A sibling folder whose name only starts with the root's text is not under the root, so
    // hostPath leaves it unchanged.
    EXPECT_EQ(PlatformPaths::hostPath("/tmp/deskrootx/dev"), QString("/tmp/deskrootx/dev"));

    // With root "/" the mapping changes nothing, and mountPoint(0) still appends the 0, unlike -1.
    PlatformPaths::setRoot("/");
    EXPECT_EQ(PlatformPaths::path("/proc/mounts"), QString("/proc/mounts"));
    EXPECT_EQ(PlatformPaths::mountPoint(0), QString("/mnt0"));
    EXPECT_EQ(PlatformPaths::hostPath("/dev/sdb1"), QString("/dev/sdb1"));
}

TEST(PlatformPaths, ProgramPathsResolveUnderTheProgramFolder)
{
    PlatformPaths::setProgramDir("/root/bin-DIZ");
    EXPECT_EQ(PlatformPaths::programDir(), QString("/root/bin-DIZ"));
    EXPECT_EQ(PlatformPaths::programPath("model/vensk_ai_diff.onnx"),
              QString("/root/bin-DIZ/model/vensk_ai_diff.onnx"));
}

class PlatformPathsDirTest : public qntest::ProgramDirTest
{
};

TEST_F(PlatformPathsDirTest, FixtureGivesItsOwnRootAndWorkingFolder)
{
    // The fixture makes its program folder the current directory as well as PlatformPaths' program
    // folder.
    EXPECT_EQ(QDir::currentPath(), programDir.path());
    EXPECT_EQ(PlatformPaths::programDir(), programDir.path());
    QFile cpuinfo(PlatformPaths::path("/proc/cpuinfo"));
    ASSERT_TRUE(cpuinfo.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cpuinfo.readAll().contains("model name"));
    EXPECT_TRUE(QDir(PlatformPaths::mountPoint(3)).exists());
}

TEST_F(PlatformPathsDirTest, InsideCheckSeesThroughDotsAndLinks)
{
    const QString base = programDir.filePath("paraGroup");
    QDir().mkpath(base + "/default");
    QDir().mkpath(programDir.filePath("outside"));
    // escape sits inside base but links outside it, so a check on the text of the path alone would
    // accept it.
    QFile::link(programDir.filePath("outside"), base + "/escape");

    EXPECT_TRUE(PlatformPaths::isInside(base, base + "/default"));
    // A path that does not exist yet still counts as inside, as a folder about to be made.
    EXPECT_TRUE(PlatformPaths::isInside(base, base + "/new-group"));
    EXPECT_TRUE(PlatformPaths::isInside(base, base));
    EXPECT_FALSE(PlatformPaths::isInside(base, base + "/../outside"));
    EXPECT_FALSE(PlatformPaths::isInside(base, base + "/escape"));
    EXPECT_FALSE(PlatformPaths::isInside(base, base + "/escape/file"));
    // A sibling that shares base as a prefix of its name is outside.
    EXPECT_FALSE(PlatformPaths::isInside(base, programDir.filePath("paraGroupX")));
    EXPECT_FALSE(PlatformPaths::isInside(base, "/etc/passwd"));
}

TEST(StationClock, OverrideAdvancesAndClears)
{
    const QDateTime fixed(QDate(2026, 3, 1), QTime(23, 59, 59));
    StationClock::setOverride(fixed);
    EXPECT_EQ(StationClock::currentDateTime(), fixed);
    // Advancing 2000 ms from one second before midnight lands one second after midnight on the
    // next day, so the date moves as well as the time.
    StationClock::advance(2000);
    EXPECT_EQ(StationClock::currentDateTime(), QDateTime(QDate(2026, 3, 2), QTime(0, 0, 1)));
    StationClock::clearOverride();
    EXPECT_FALSE(StationClock::hasOverride());
    // Once cleared, the clock follows the system clock to within a second.
    EXPECT_LE(qAbs(StationClock::currentMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()), 1000);
}

}  // namespace
