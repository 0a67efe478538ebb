// Screen tests depend on the station's 1920x1080 layout; this checks the
// harness gives them that screen and not Qt's 800x600 offscreen one.
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace {

TEST(ScreenHarness, RunsOnAFullHdScreen)
{
    EXPECT_EQ(QGuiApplication::platformName(), QString("xcb"));
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));

    QWidget window;
    window.setGeometry(0, 0, 1920, 1080);
    window.show();
    EXPECT_EQ(window.width(), 1920);
    EXPECT_EQ(window.height(), 1080);
}

}  // namespace
