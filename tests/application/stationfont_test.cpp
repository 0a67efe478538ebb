// The fonts the station draws in, as its own start-up leaves them: the whole
// start-up in a child process per language, in desk mode in a program folder
// of its own. The camera view draws its connection message in `gFontfamily`;
// it has to be the language's family, whose every glyph comes from that family
// or its named stand-ins, whatever other fonts the machine has.
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "globals.h"
#include "languagefonts.h"
#include "prompthook.h"
#include "startup.h"
#include "stationfolder.h"
#include "testsupport.h"
#include "wizardparawidget.h"
#include "zoredavoro.h"

namespace {

// The operator says yes to leaving and confirms every message.
class YesPrompts : public PromptHook
{
public:
    PromptAnswer prompt(const PromptRequest&) override
    {
        PromptAnswer answer;
        answer.result = 1;
        return answer;
    }
};

void printLine(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Once start-up is done: the family the camera message is drawn in, what it
// resolves to, the runs of the message's glyphs from other families and the
// widgets in another family; then the operator leaves through the settings
// screen.
QN_TEST_CHILD(StationFonts)
{
    static YesPrompts yes;
    return startup::run(qntest::childArgc(), qntest::childArgv(), [] {
        const QFont font(gFontfamily, 41, 75);
        const QString message = QCoreApplication::translate("CammerWidget", " 当前CCD连接失败,\n请检查连线及相机连接!");
        printLine(QStringLiteral("LANGUAGE=%1").arg(gLan));
        printLine(QStringLiteral("FAMILY=") + gFontfamily);
        printLine(QStringLiteral("RESOLVED=") + QFontInfo(font).family());
        printLine(QStringLiteral("TRANSLATED=%1").arg(
            message != QString::fromUtf8(" 当前CCD连接失败,\n请检查连线及相机连接!") ? 1 : 0));
        const qntest::GlyphOrigins origins =
            qntest::glyphOrigins(font, message, languagefonts::drawingFamilies(gLan));
        printLine(QStringLiteral("GLYPHS=%1").arg(origins.glyphs));
        printLine(QStringLiteral("STRAY=") + origins.stray.join(QStringLiteral("; ")));
        // Every widget start-up made, the splash among them, in that family.
        QStringList others;
        for (QWidget* widget : QApplication::allWidgets()) {
            widget->ensurePolished();
            if (widget->font().family() != gFontfamily)
                others << QStringLiteral("%1 %2").arg(QLatin1String(widget->metaObject()->className()),
                                                      widget->font().family());
        }
        others.removeDuplicates();
        printLine(QStringLiteral("OTHERS=") + others.join(QStringLiteral("; ")));
        QTimer::singleShot(0, [] {
            PromptHook::install(&yes);
            qobject_cast<WizardParaWidget*>(gpWin->wizardParaWidget)->SlotExit();
        });
    });
}

std::string valueOf(const QByteArray& output, const char* key)
{
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).toStdString() : "<missing>";
}

// The message was drawn in the default family, read before the language font
// was set: fontconfig's first pick, which differs from machine to machine.
TEST(StationFonts, CameraMessageIsDrawnInTheLanguageFontInEveryLanguage)
{
    const QStringList installed = QFontDatabase().families();
    for (int lan = 0; lan < languagefonts::kLanguageCount; ++lan) {
        SCOPED_TRACE(lan);
        apptest::StationFolder folder(false);
        ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
        ASSERT_TRUE(folder.editParams([lan](QJsonObject& params) { params.insert(QStringLiteral("lanIndex"), lan); }))
            << folder.failure().toStdString();
        // The station's own Qt: start-up waits for no network card or camera.
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", apptest::kOwnQtPlatforms);
        const qntest::ChildResult r = qntest::runChild(QStringLiteral("StationFonts"), {}, folder.path(), 120000);
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        const std::string log = (r.output + folder.log()).toStdString();
        ASSERT_TRUE(r.finished) << log;
        ASSERT_EQ(r.exitCode, 0) << log;
        const std::string out = r.output.toStdString();

        const QString named = languagefonts::familyOf(lan);
        const QString standIn = languagefonts::substitutesFor(named).value(0);
        EXPECT_EQ(valueOf(r.output, "LANGUAGE"), std::to_string(lan)) << out;
        EXPECT_EQ(valueOf(r.output, "FAMILY"), named.toStdString()) << out;
        EXPECT_EQ(valueOf(r.output, "RESOLVED"), (installed.contains(named) ? named : standIn).toStdString()) << out;
        if (lan != 0) {
            EXPECT_EQ(valueOf(r.output, "TRANSLATED"), "1") << out;
        }
        EXPECT_GT(QString::fromStdString(valueOf(r.output, "GLYPHS")).toInt(), 10) << out;
        EXPECT_EQ(valueOf(r.output, "STRAY"), "") << out;
        EXPECT_EQ(valueOf(r.output, "OTHERS"), "") << out;
    }
}

}  // namespace
