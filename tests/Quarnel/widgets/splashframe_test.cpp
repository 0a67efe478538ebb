/*
 * Tests two splash screens and two environment probes. SplashFrame shows a full-screen panel with
 * a bar and a text line; flushstep only ever raises the bar, and a step of 100 or more ends with
 * the bar at 100 and deletes the panel with its children. SplashFrameInit clamps plain steps to
 * 0–100, while its relative steps add without a floor. ScopedEnv sets one environment variable per
 * scope, and the probe test uses it to check that isOpen_Env and isDesktop_Platform make exact
 * comparisons.
 */
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <gtest/gtest.h>

#include "kittest.h"
#include "splashframe.h"
#include "testsupport.h"

namespace {

class SplashTest : public qntest::KitScreenTest
{
protected:
    static QLabel* loadLabel(QWidget* splash)
    {
        // The label is looked up by object name each time, because it is deleted once the panel
        // closes.
        return splash->findChild<QLabel*>(QStringLiteral("loadlabel"));
    }
};

TEST_F(SplashTest, StepsNeverGoBackAndAnEmptyTextKeepsTheLine)
{
    struct Row
    {
        int percent;
        const char* text;
        int shown;
        const char* line;
    };
    // A step below the current value leaves the bar but still takes the new text; an empty text
    // keeps the line. Here −5 leaves 0 and the starting line, and 40 after 60 stays at 60 but
    // shows "Cameras".
    const Row rows[] = {
        {-5, "", 0, "程序加载中.."},
        {60, "Loading", 60, "Loading"},
        {40, "Cameras", 60, "Cameras"},
        {40, "", 60, "Cameras"},
        {99, "", 99, "Cameras"},
    };
    SplashFrame splash;
    EXPECT_TRUE(splash.isVisible());
    for (const Row& r : rows) {
        splash.flushstep(r.percent, QString::fromUtf8(r.text));
        EXPECT_EQ(splash.progress(), r.shown) << r.percent;
        EXPECT_EQ(splash.progressBar()->value(), r.shown) << r.percent;
        EXPECT_EQ(loadLabel(&splash)->text(), QString::fromUtf8(r.line)) << r.percent;
    }

    QSignalSpy bar(splash.progressBar(), &QProgressBar::valueChanged);
    // 150 is clamped to 100, and the bar emits exactly once, with 100, before it is deleted.
    splash.flushstep(150, QStringLiteral("Done"));
    EXPECT_EQ(splash.progress(), 100);
    ASSERT_EQ(bar.count(), 1);
    EXPECT_EQ(bar.at(0).at(0).toInt(), 100);
    // The panel, the bar and the label are gone; later steps change nothing.
    EXPECT_EQ(splash.panel(), nullptr);
    EXPECT_EQ(splash.progressBar(), nullptr);
    EXPECT_EQ(loadLabel(&splash), nullptr);
    // Once the panel is gone, a later step changes nothing and must not use the deleted bar.
    splash.flushstep(20, QStringLiteral("late"));
    EXPECT_EQ(splash.progress(), 100);
}

TEST_F(SplashTest, StepOfExactlyHundredEndsThePanel)
{
    SplashFrame splash;
    splash.flushstep(100, QString());
    EXPECT_EQ(splash.panel(), nullptr);
    EXPECT_EQ(splash.progress(), 100);
}

TEST_F(SplashTest, FullScreenPanelWithTheBarInTheMiddleAndTheTextUnderIt)
{
    SplashFrame splash;
    // Events are processed first so the layout has placed the bar and label before their geometry
    // is read.
    QApplication::processEvents();
    EXPECT_EQ(splash.objectName(), QStringLiteral("splashframe"));
    EXPECT_EQ(splash.pos(), QPoint(0, 0));
    QDialog* panel = splash.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("progressdialog"));
    EXPECT_EQ(panel->parentWidget(), &splash);
    EXPECT_FALSE(panel->isWindow());
    // The full-screen panel inside the 2 px margin stretches the splash by 4 px.
    EXPECT_EQ(panel->geometry(), QRect(2, 2, 1920, 1080));
    EXPECT_EQ(splash.size(), QSize(1924, 1084));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);

    QProgressBar* bar = splash.progressBar();
    QLabel* label = loadLabel(&splash);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(bar->objectName(), QStringLiteral("progressbar"));
    EXPECT_EQ(bar->parentWidget(), panel);
    EXPECT_EQ(bar->size(), QSize(500, 50));
    // Centred across the panel: (1920 − 500) / 2 = 710.
    EXPECT_EQ(bar->x(), (1920 - 500) / 2);
    EXPECT_EQ(label->height(), 60);
    EXPECT_GE(label->width(), 600);
    EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(label->geometry().center().x(), bar->geometry().center().x());
    // The label starts 10 px below the bar's last row.
    EXPECT_EQ(label->y(), bar->geometry().bottom() + 1 + 10);
    // Around the middle of the screen: the free room above the bar is shared
    // with the stretch of the text's row.
    EXPECT_NEAR(bar->geometry().center().y(), 540, 60);

    EXPECT_EQ(fontPixelSize(label), 26);
    EXPECT_EQ(fontPixelSize(bar), 30);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(QStringLiteral("#FFFFFF")));
    EXPECT_EQ(splash.styleSheet(), splash.getStyle());
    EXPECT_EQ(splash.getStyle(),
              QStringLiteral(
                  "QProgressBar#progressbar{font-size:30px;text-align: center;background-color: "
                  "gray;border-radius: 15px; color: white;}QProgressBar::chunk:enabled#progressbar"
                  "{border-radius: 4px; background: #3498DB;margin: 6px;}QDialog#progressdialog"
                  "{border-image: url(./images/background.png);border-width: 1px;}QLabel{color: "
                  "#FFFFFF;font-size: 26px;}"));
}

TEST_F(SplashTest, BarDrawsTheChunkInBlueUpToTheProgress)
{
    SplashFrame splash;
    splash.flushstep(50, QStringLiteral("Half"));
    QProgressBar* bar = splash.progressBar();
    const QImage image = render(bar, QStringLiteral("splash_bar"));
    const QColor blue(QStringLiteral("#3498DB"));
    // 12 px below the middle, so the sample misses the percentage text drawn across the centre.
    const int y = image.height() / 2 + 12;  // under the centred percentage text
    EXPECT_EQ(qntest::rgbAt(image, 60, y), blue);
    // At 50 % only the left half is filled, so a point 60 px from the right edge shows the bar's
    // background.
    EXPECT_NE(qntest::rgbAt(image, image.width() - 60, y), blue);
}

TEST_F(SplashTest, InitSplashClampsAddsAndNeverGoesBack)
{
    SplashFrameInit splash;
    EXPECT_EQ(splash.progressBar()->size(), QSize(300, 30));
    EXPECT_EQ(splash.progressBar()->minimum(), 0);
    EXPECT_EQ(splash.progressBar()->maximum(), 100);
    EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
    // Building a SplashFrameInit on the stack does not set __instance.
    EXPECT_EQ(SplashFrameInit::__instance, nullptr);
    struct Row
    {
        bool plus;
        int step;
        int progress;
    };
    // flushstep clamps to 0–100 and never goes back: 10 after 30 stays 30, 500 becomes 100, and −1
    // stays 100. flushstep_plus adds to the current value: 100 − 40 = 60, then 75, then 165 is
    // capped at 100, and 100 − 200 gives −100 because nothing holds the bottom.
    const Row rows[] = {
        {false, 30, 30}, {false, 10, 30}, {false, 500, 100}, {false, -1, 100},
        {true, -40, 60}, {true, 15, 75},  {true, 90, 100},   {true, -200, -100},
    };
    for (const Row& r : rows) {
        if (r.plus)
            splash.flushstep_plus(r.step);
        else
            splash.flushstep(r.step);
        EXPECT_EQ(splash.progress(), r.progress) << r.plus << " " << r.step;
    }
    // QProgressBar ignores a value outside its range, so it keeps the last accepted 100.
    EXPECT_EQ(splash.progressBar()->value(), 100);  // the bar takes no value below 0
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv
{
public:
    // The name is stored as a pointer, so it must outlive the object; the tests pass string
    // literals.
    ScopedEnv(const char* name, const QByteArray& value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

TEST_F(SplashTest, EnvironmentProbesReadTheFirstLineOfTheVariable)
{
    struct Row
    {
        const char* name;
        QByteArray value;
        bool open;
    };
    // Only an exact match of the first line counts: a trailing slash, a change of case or an empty
    // value all give false.
    const Row rows[] = {
        {"the installed plug-in path", "/opt/Qt5.15.7/plugins/platforms", true},
        {"only the first line counts", "/opt/Qt5.15.7/plugins/platforms\nx", true},
        {"trailing slash", "/opt/Qt5.15.7/plugins/platforms/", false},
        {"other case", "/OPT/Qt5.15.7/plugins/platforms", false},
        {"empty variable", "", false},
    };
    for (const Row& r : rows) {
        ScopedEnv env("QT_QPA_PLATFORM_PLUGIN_PATH", r.value);
        EXPECT_EQ(isOpen_Env(), r.open) << r.name;
    }
    {
        // ScopedEnv can only set a variable, so the unset case saves and restores it by hand.
        const QByteArray old = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        const bool had = qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH");
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        EXPECT_FALSE(isOpen_Env()) << "unset variable";
        if (had)
            qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", old);
    }
    EXPECT_TRUE(qntest::commands().calls().isEmpty());  // no shell is started

    {
        ScopedEnv env("XDG_SESSION_TYPE", "x11");
        EXPECT_TRUE(isDesktop_Platform());
    }
    {
        ScopedEnv env("XDG_SESSION_TYPE", "wayland");
        EXPECT_FALSE(isDesktop_Platform());
    }
    {
        // The session type must match "x11" exactly: upper case is not accepted.
        ScopedEnv env("XDG_SESSION_TYPE", "X11");
        EXPECT_FALSE(isDesktop_Platform());
    }
}

}  // namespace
