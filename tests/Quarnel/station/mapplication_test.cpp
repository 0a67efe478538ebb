// The application object sees every press first. A process holds one
// application object and the test main has made its own, so each case runs
// in a child process that makes an MApplication and reports what it saw as
// "@key=value" lines; the test reads them.
#include <cstdio>

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QMetaObject>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "cameramanager.h"
#include "globals.h"
#include "mainio.h"
#include "maininit.h"
#include "mapplication.h"
#include "stationclock.h"
#include "systemactions.h"
#include "testsupport.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

// Counts the presses that reach it.
class PressTarget : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

void report(const char* key, const QString& value)
{
    std::printf("@%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

void report(const char* key, int value)
{
    report(key, QString::number(value));
}

// Everything a press may touch, as the station has it: a live parameter
// set, the main window, the account guard, the camera manager, the seams.
struct Station
{
    explicit Station(bool simulated, int pydNum)
    {
        main_init();
        SystemActions::install(&actions);
        HwAccess::install(&hw);
        PromptHook::install(&prompts);
        para.pydNum = pydNum;
        gpWPara = &para;
        CameraManager::_instance = new CameraManager;
        CameraManager::_instance->isSimulateCamera = simulated;
        // What the seams did before the window was readied for the restart.
        window.setCallObserver([this](const QString& call) {
            if (call == QLatin1String("FLushAll"))
                report("flushAfter", actions.actions().join(QLatin1Char(',')));
        });
        target.setParent(&window);
        target.setGeometry(0, 0, 100, 100);
        window.resize(200, 200);
        window.show();
        StationClock::setOverride(QDateTime(QDate(2026, 3, 2), QTime(8, 0)));
        gisRunWTD = true;
        gfLED = 5;  // a lamp device is open
    }

    ~Station()
    {
        gpWPara = nullptr;
        StationClock::clearOverride();
    }

    void press(MApplication& app)
    {
        QTest::mousePress(&target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        report("presses", target.presses);
        report("logoutRestarts", guard.logoutRestarts());
        report("longPressActive", app.longPressTimer->isActive() ? 1 : 0);
        report("longPressInterval", app.longPressTimer->interval());
        report("lcdActive", window.lcdTimer()->isActive() ? 1 : 0);
        report("lcdInterval", window.lcdTimer()->interval());
        report("screenOff", window.isScreenOff());
        report("timesCounted", ts_calibrate_times);
    }

    void release(MApplication& app)
    {
        QTest::mouseRelease(&target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        report("armed", app.isCalibrateArmed ? 1 : 0);
        report("longPressActive", app.longPressTimer->isActive() ? 1 : 0);
        report("actions", actions.actions().join(QLatin1Char(',')));
    }

    qntest::FakeSystemActions actions;
    qntest::FakeHwAccess hw;
    qntest::ScriptedPrompts prompts;
    qntest::FakeAccountGuard guard;
    WizardPara para;
    qntest::FakeMainWindow window;
    PressTarget target;
};

QN_TEST_CHILD(mapplication)
{
    const QString scenario = args.value(0);
    MApplication app(qntest::childArgc(), qntest::childArgv());
    report("created", ts_create);

    if (scenario == QLatin1String("repeat")) {
        // Real cameras: presses 5 ms apart are one touch.
        Station station(false, 30);
        station.press(app);
        station.window.lcdTimer()->stop();
        StationClock::advance(5);
        station.press(app);
        StationClock::advance(20);
        station.press(app);
        station.release(app);
    } else if (scenario == QLatin1String("dark")) {
        Station station(false, 30);
        station.window.setScreenOff(true);
        station.press(app);
        // Through the lamp device or the backlight file, as the panel has it.
        bool poweredOn = station.hw.backlightWrites() == QList<int>{0};
        for (const qntest::FakeHwAccess::Ioctl& call : station.hw.ioctls())
            poweredOn = poweredOn || call.request == 0x5A018B00;
        report("backlightOn", poweredOn ? 1 : 0);
        StationClock::advance(20);
        station.press(app);
    } else if (scenario == QLatin1String("noScreenOff")) {
        Station station(false, 0);
        station.press(app);
        StationClock::advance(20);
        station.press(app);
    } else if (scenario == QLatin1String("calibrate") || scenario == QLatin1String("short")
               || scenario == QLatin1String("calibratePending")) {
        const bool hold = scenario != QLatin1String("short");
        Station station(true, 30);
        station.press(app);
        report("firstPress", ts_firstpress);
        station.release(app);
        StationClock::advance(1000);
        station.press(app);
        if (hold) {
            // Held for the whole interval: its timeout arms the calibration.
            station.prompts.expectMessage();
            QMetaObject::invokeMethod(app.longPressTimer, "timeout");
            report("armed", app.isCalibrateArmed ? 1 : 0);
            report("shown", station.prompts.shownTexts().join(QLatin1Char('|')));
            report("row370", lanStr(370));
        }
        StationClock::advance(1000);
        if (scenario == QLatin1String("calibratePending")) {
            // A group switch's restart is on its way (faked: it never comes).
            SystemActions::claimReboot();
            station.prompts.expectMessage();
        }
        station.release(app);
        report("watchdog", gisRunWTD ? 1 : 0);
        report("shownAtEnd", station.prompts.shownTexts().join(QLatin1Char('|')));
        report("rowRebootPending", lanStr(textrow::kRebootPending));
        report("pendingPrompts", station.prompts.pending());
        report("calibrateStamp", ts_calibrate);
    }
    return 0;
}

QMap<QString, QStringList> runScenario(const QString& scenario)
{
    qntest::TempProgramDir dir;
    const qntest::ChildResult result = qntest::runChild(QStringLiteral("mapplication"), {scenario}, dir.path());
    EXPECT_TRUE(result.finished) << result.output.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    QMap<QString, QStringList> facts;
    for (const QByteArray& line : result.output.split('\n')) {
        if (!line.startsWith('@'))
            continue;
        const int eq = line.indexOf('=');
        facts[QString::fromUtf8(line.mid(1, eq - 1))] << QString::fromUtf8(line.mid(eq + 1));
    }
    return facts;
}

TEST(MApplication, PressesWithin10MsAreOneTouch)
{
    const auto facts = runScenario(QStringLiteral("repeat"));
    // Every press reaches the widget; only the first and third count.
    EXPECT_EQ(facts.value("presses"), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(facts.value("logoutRestarts"), (QStringList{"1", "1", "2"}));
    // The repeat does not restart the screen-off countdown stopped before it.
    EXPECT_EQ(facts.value("lcdActive"), (QStringList{"1", "0", "1"}));
    EXPECT_EQ(facts.value("lcdInterval").value(0), "30000");
    // Real cameras: no press is ever timed, the release starts nothing.
    EXPECT_EQ(facts.value("longPressActive"), (QStringList{"0", "0", "0", "0"}));
    EXPECT_EQ(facts.value("timesCounted"), (QStringList{"0", "0", "0"}));
    EXPECT_EQ(facts.value("actions"), QStringList{""});
}

TEST(MApplication, PressOnDarkScreenOnlyWakesIt)
{
    const auto facts = runScenario(QStringLiteral("dark"));
    EXPECT_EQ(facts.value("presses"), (QStringList{"0", "1"})) << "the waking press reaches no widget";
    EXPECT_EQ(facts.value("screenOff"), (QStringList{"0", "0"}));
    EXPECT_EQ(facts.value("backlightOn"), QStringList{"1"});
    EXPECT_EQ(facts.value("logoutRestarts"), (QStringList{"1", "2"}));
    EXPECT_EQ(facts.value("lcdActive"), (QStringList{"1", "1"}));
}

TEST(MApplication, NoScreenOffCountdownWithoutDelay)
{
    const auto facts = runScenario(QStringLiteral("noScreenOff"));
    EXPECT_EQ(facts.value("presses"), (QStringList{"1", "2"}));
    EXPECT_EQ(facts.value("lcdActive"), (QStringList{"0", "0"}));
    EXPECT_EQ(facts.value("logoutRestarts"), (QStringList{"1", "2"}));
}

TEST(MApplication, LongPressOnSimulatedCamerasCalibratesThenRestarts)
{
    const auto facts = runScenario(QStringLiteral("calibrate"));
    // The first press is only recorded: no timing, no activity.
    EXPECT_EQ(facts.value("presses"), (QStringList{"1", "2"}));
    EXPECT_EQ(facts.value("logoutRestarts"), (QStringList{"0", "1"}));
    EXPECT_EQ(facts.value("firstPress"), QStringList{"20260302_080000.000"});
    EXPECT_EQ(facts.value("timesCounted"), (QStringList{"1", "2"}));
    // The second press is timed for 5 s; its timeout shows row 370.
    EXPECT_EQ(facts.value("longPressActive").value(1), "0") << "the first release stops nothing";
    EXPECT_EQ(facts.value("longPressActive").value(2), "1");
    EXPECT_EQ(facts.value("longPressInterval").value(1), "5000");
    EXPECT_EQ(facts.value("armed").value(1), "1");
    ASSERT_FALSE(facts.value("row370").value(0).isEmpty());
    EXPECT_EQ(facts.value("shown"), facts.value("row370"));
    EXPECT_EQ(facts.value("pendingPrompts"), QStringList{"0"});
    // The release runs the calibration, readies the station, reboots.
    EXPECT_EQ(facts.value("flushAfter"), QStringList{"touchCalibration"});
    EXPECT_EQ(facts.value("actions").value(1), "touchCalibration,sync,reboot");
    EXPECT_EQ(facts.value("armed").value(2), "0");
    EXPECT_EQ(facts.value("watchdog"), QStringList{"0"});
    EXPECT_EQ(facts.value("calibrateStamp"), QStringList{"20260302_080002.000"});
}

// Another change's restart is pending: the release neither calibrates nor
// restarts, and says why.
TEST(MApplication, LongPressWhileAnotherChangesRebootIsPendingCalibratesNothing)
{
    const auto facts = runScenario(QStringLiteral("calibratePending"));
    EXPECT_EQ(facts.value("armed").value(1), "1");
    EXPECT_EQ(facts.value("armed").value(2), "0") << "one release, disarmed";
    EXPECT_EQ(facts.value("actions").value(1), "");
    EXPECT_TRUE(facts.value("flushAfter").isEmpty());
    EXPECT_EQ(facts.value("pendingPrompts"), QStringList{"0"});
    ASSERT_FALSE(facts.value("rowRebootPending").value(0).isEmpty());
    EXPECT_EQ(facts.value("shownAtEnd"), QStringList{facts.value("row370").value(0) + "|" + facts.value("rowRebootPending").value(0)});
    EXPECT_EQ(facts.value("watchdog"), QStringList{"1"});
}

TEST(MApplication, ShortPressOnSimulatedCamerasStartsNothing)
{
    const auto facts = runScenario(QStringLiteral("short"));
    EXPECT_EQ(facts.value("longPressActive").value(2), "1") << "the second press is timed";
    EXPECT_EQ(facts.value("longPressActive").value(3), "0") << "its early release stops the timing";
    EXPECT_EQ(facts.value("armed").value(1), "0");
    EXPECT_EQ(facts.value("actions").value(1), "");
    EXPECT_TRUE(facts.value("flushAfter").isEmpty());
    EXPECT_EQ(facts.value("watchdog"), QStringList{"1"});
}

}  // namespace
