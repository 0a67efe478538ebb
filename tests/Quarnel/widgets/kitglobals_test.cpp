/*
 * Checks that the shared message and question boxes start unmade and that KitWindowApi::instance()
 * points at a FakeMainWindow only while one exists. It also checks that waking the screen for a
 * message clears the screen-off flag and starts the LCD timer with the delay in seconds turned
 * into milliseconds, so 600 becomes 600000.
 */
#include <gtest/gtest.h>

#include "kitglobals.h"
#include "kitwindowapi.h"
#include "testsupport.h"

namespace {

TEST(KitGlobals, SharedPopupsStartUnmadeAndNoMainWindowIsInstalled)
{
    EXPECT_EQ(gpWarnBox, nullptr);
    EXPECT_EQ(gpChooseBox, nullptr);
    EXPECT_EQ(KitWindowApi::instance(), nullptr);
    {
        qntest::FakeMainWindow window;
        EXPECT_EQ(KitWindowApi::instance(), &window);
        window.setScreenOff(true);
        window.setScreenOffDelay(600);
        window.wakeScreenForMessage();
        EXPECT_EQ(window.isScreenOff(), 0);
        EXPECT_TRUE(window.lcdTimer()->isActive());
        EXPECT_EQ(window.lcdTimer()->interval(), 600000);
    }
    EXPECT_EQ(KitWindowApi::instance(), nullptr);
}

}  // namespace
