#include <QtCore/QFile>

#include <unistd.h>

#include <gtest/gtest.h>

#include "hwaccess.h"
#include "netroutes.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "systemactions.h"
#include "testsupport.h"

namespace {

// The real actions, with the process exit recorded instead of taken.
class RealActions : public SystemActions
{
public:
    void exitProcess(int code) override { exits << code; }
    QList<int> exits;
};

TEST(SystemActions, DeskModeEndsTheProgramInsteadOfRebooting)
{
    RealActions actions;
    actions.reboot();
    actions.powerOff();
    EXPECT_EQ(actions.exits, (QList<int>{0, 0}));
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
    EXPECT_FALSE(actions.setClock(QDateTime(QDate(2026, 5, 1), QTime(8, 0, 0))));
    EXPECT_FALSE(actions.runTouchCalibration());
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
}

TEST(SystemActions, StationModeRunsTheCommands)
{
    PlatformMode::setStationMode(true);
    RealActions actions;
    qntest::commands().setOutput("date", "");
    qntest::commands().setOutput("hwclock", "");
    qntest::commands().setOutput("reboot", "");
    qntest::commands().setOutput("init", "");
    EXPECT_TRUE(actions.setClock(QDateTime(QDate(2026, 5, 1), QTime(8, 30, 5))));
    actions.reboot();
    actions.powerOff();
    actions.sync();
    PlatformMode::setStationMode(false);
    EXPECT_EQ(qntest::commands().lines(),
              (QStringList{"date -s 2026-05-01 08:30:05", "hwclock --systohc", "reboot", "init 0", "sync"}));
    EXPECT_TRUE(actions.exits.isEmpty());
}

TEST(SystemActions, ClockIsSetOnlyWhenBothCommandsSucceed)
{
    PlatformMode::setStationMode(true);
    RealActions actions;
    const QDateTime t(QDate(2026, 5, 1), QTime(8, 0, 0));

    qntest::commands().setOutput("date", "");
    qntest::commands().setOutput("hwclock", "hwclock: cannot access the RTC", 1);
    EXPECT_FALSE(actions.setClock(t));

    qntest::commands().reset();
    qntest::commands().setOutput("date", "date: invalid date", 1);
    EXPECT_FALSE(actions.setClock(t));
    EXPECT_EQ(qntest::commands().lines().size(), 1);  // hwclock not run after a failed date

    qntest::commands().reset();  // neither program exists
    EXPECT_FALSE(actions.setClock(t));
    PlatformMode::setStationMode(false);
}

class HwAccessTest : public qntest::ProgramDirTest
{
protected:
    HwAccess real;
};

TEST_F(HwAccessTest, LedAndBacklightLiveUnderTheRoot)
{
    EXPECT_EQ(real.openLed(), -1);
    programDir.writeFile("root/dev/led", "");
    const int fd = real.openLed();
    EXPECT_GE(fd, 0);
    ::close(fd);

    EXPECT_TRUE(real.writeBacklightPower(1));
    EXPECT_EQ(programDir.readFile("root/sys/class/backlight/intel_backlight/bl_power"), QByteArray("1"));
    EXPECT_TRUE(real.writeBacklightPower(0));
    EXPECT_EQ(programDir.readFile("root/sys/class/backlight/intel_backlight/bl_power"), QByteArray("0"));

    EXPECT_EQ(real.requestPortIo(3), -1);  // desk mode asks for nothing
}

TEST(NetRoutes, DeskModeChangesNoRoute)
{
    NetRoutes real;
    EXPECT_EQ(real.deleteDefaultRoute(), 0);
    EXPECT_EQ(real.addDefaultRoute(0x0100000a), 0);
}

TEST(Fakes, AreInstalledForEveryTest)
{
    EXPECT_EQ(&CommandRunner::instance(), static_cast<CommandRunner*>(&qntest::commands()));
    EXPECT_EQ(&SystemActions::instance(), static_cast<SystemActions*>(&qntest::actions()));
    EXPECT_EQ(&HwAccess::instance(), static_cast<HwAccess*>(&qntest::hw()));
    EXPECT_EQ(&NetRoutes::instance(), static_cast<NetRoutes*>(&qntest::routes()));
    EXPECT_FALSE(PlatformMode::isStationMode());
    SystemActions::instance().reboot();
    EXPECT_EQ(qntest::actions().actions(), QStringList{"reboot"});
}

}  // namespace
