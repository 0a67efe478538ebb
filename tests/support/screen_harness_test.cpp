// Screen tests depend on the station's 1920x1080 layout and on its fonts;
// this checks the harness gives them that screen and not Qt's 800x600
// offscreen one, and the fonts the station resolves, not fontconfig's pick.
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "stationlanguage.h"
#include "testsupport.h"

namespace {

TEST(ScreenHarness, RunsOnAFullHdScreen)
{
    // The marker object linked into screen tests keeps the shared main off the offscreen platform,
    // so xcb is expected here.
    EXPECT_EQ(QGuiApplication::platformName(), QString("xcb"));
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    // The screen must be exactly 1920x1080 at the origin, because that is the layout the screen
    // tests measure against.
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));

    QWidget window;
    window.setGeometry(0, 0, 1920, 1080);
    // A window covering the whole screen must keep its full size once shown.
    window.show();
    EXPECT_EQ(window.width(), 1920);
    EXPECT_EQ(window.height(), 1080);
}

TEST(ScreenHarness, EveryLanguageDrawsInTheFamilyTheStationNames)
{
    const struct
    {
        int lan;
        const char* named;
        const char* standIn;  // fonts-noto-cjk, where the named family is missing
    } cases[] = {
        {0, "Source Han Sans CN", "Noto Sans CJK SC"}, {1, "Source Han Sans CN", "Noto Sans CJK SC"},
        {2, "Source Han Sans CN", "Noto Sans CJK SC"}, {3, "Source Han Sans CN", "Noto Sans CJK SC"},
        {4, "Source Han Sans CN", "Noto Sans CJK SC"}, {5, "Source Han Sans CN", "Noto Sans CJK SC"},
        {6, "KoPubDotum_Pro", "Noto Sans CJK KR"},
    };
    const QFont saved = QGuiApplication::font();
    // The application font and gLan are shared by the whole process, so both are saved here and
    // put back after the loop.
    const int savedLan = gLan;
    const QStringList installed = QFontDatabase().families();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lan);
        qntest::useStationLanguage(c.lan, qntest::buildDir() + QStringLiteral("/Translator"));
        const QString intended = QString::fromLatin1(installed.contains(QLatin1String(c.named)) ? c.named : c.standIn);

        EXPECT_EQ(gLan, c.lan);
        EXPECT_EQ(QGuiApplication::font().family().toStdString(), c.named);
        EXPECT_EQ(QFontInfo(QGuiApplication::font()).family().toStdString(), intended.toStdString());
        QLabel label(QStringLiteral("Режим: Chế độ 模式 한"));
        label.setStyleSheet(QStringLiteral("QLabel{font-size:25px;}"));
        // Polishing applies the style sheet, so the label's font info reflects the styled font
        // rather than an unstyled default.
        label.ensurePolished();
        EXPECT_EQ(label.fontInfo().family().toStdString(), intended.toStdString());
    }
    QGuiApplication::setFont(saved);
    gLan = savedLan;
}

}  // namespace
