// The one main of every test executable. It installs recording fakes of every
// seam before each test, so no test can reboot, mount, set the clock or change
// routes, and it puts each test into a neutral program folder.
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "agentlinkapi.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "testsupport.h"
#include "windowroles.h"
#ifdef QUARNEL_TSAN
#include "tsanqt.h"
#endif

namespace qntest {

namespace {
FakeCommandRunner gCommands;
FakeSystemActions gActions;
FakeHwAccess gHw;
FakeNetRoutes gRoutes;
ScriptedPrompts gPrompts;
QString gNeutralDir;

class SeamListener : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        gCommands.reset();
        gActions.reset();
        gHw.reset();
        gRoutes.reset();
        CommandRunner::install(&gCommands);
        SystemActions::install(&gActions);
        // A reboot one case claimed does not carry over into the next.
        SystemActions::releaseReboot();
        HwAccess::install(&gHw);
        NetRoutes::install(&gRoutes);
        PromptHook::install(&gPrompts);
        WindowRoles::clear();
        NetworkHubApi::install(nullptr);
        AgentLinkApi::install(nullptr);
        RecordSinkApi::install(nullptr);
        AccountGuardApi::install(nullptr);
        TemperatureDataApi::install(nullptr);
        RoiEditorApi::install(nullptr);
        StationClock::clearOverride();
        BootClock::clearOverride();
        PlatformMode::setStationMode(false);
        PlatformPaths::setRoot(gNeutralDir + QStringLiteral("/root"));
        PlatformPaths::setProgramDir(gNeutralDir);
        QDir::setCurrent(gNeutralDir);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        gPrompts.verifyAndReset();
    }
};
}  // namespace

FakeCommandRunner& commands() { return gCommands; }
FakeSystemActions& actions() { return gActions; }
FakeHwAccess& hw() { return gHw; }
FakeNetRoutes& routes() { return gRoutes; }
ScriptedPrompts& prompts() { return gPrompts; }

QString buildDir() { return QStringLiteral(QUARNEL_BUILD_DIR); }
QString sourceDir() { return QStringLiteral(QUARNEL_SOURCE_DIR); }

}  // namespace qntest

// Screen tests link tests/support/screen_marker.cpp, whose definition wins
// over this weak one.
extern "C" {
__attribute__((weak)) bool qn_screen_test = false;
}

int main(int argc, char** argv)
{
    int childExit = 0;
    if (qntest::dispatchChild(argc, argv, &childExit))
        return childExit;

    // Qt's offscreen screen is fixed at 800x600; screen tests run under Xvfb.
    if (!qn_screen_test && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
#ifdef QUARNEL_TSAN
    qntest::orderPostedEventsForTsan(app);
#endif

    // Tests that do not make their own program folder still never write into
    // the source or build tree.
    QTemporaryDir neutral(QDir::tempPath() + QStringLiteral("/quarnel-tests-XXXXXX"));
    if (!neutral.isValid())
        return 2;
    qntest::gNeutralDir = neutral.path();
    QDir(neutral.path()).mkpath(QStringLiteral("root"));

    ::testing::UnitTest::GetInstance()->listeners().Append(new qntest::SeamListener);
    const int rc = RUN_ALL_TESTS();
    CommandRunner::install(nullptr);
    return rc;
}
