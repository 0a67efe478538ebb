/*
 * Gives the kit's screen tests their setup, rendering and text checks. SetUp links images and
 * translations into a temporary program folder before main_init loads them, then selects language
 * 0. TearDown deletes the shared pads and boxes that are still alive and goes back to language 0.
 * Rendering polishes and lays out a widget before grabbing it and saves one PNG per widget name
 * and language.
 */
#include "kittest.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include "artifacts.h"
#include "dialog.h"
#include "dialogdriver.h"
#include "globals.h"
#include "kitglobals.h"
#include "kittextfit.h"
#include "languagefonts.h"
#include "maininit.h"
#include "numberinput.h"
#include "stationlanguage.h"
#include "testsupport.h"

namespace qntest {

namespace {

// A box a test parented to a widget that is gone already went with it.
template <class T>
void deleteIfAlive(T*& global)
{
    // The pointer is cleared even when its widget is already gone, so the next test starts from
    // null and nothing is deleted twice.
    if (global && QApplication::allWidgets().contains(global))
        delete global;
    global = nullptr;
}

void deleteSharedPopups()
{
    deleteIfAlive(gpNumPad);
    deleteIfAlive(gpNumCharPad);
    deleteIfAlive(gpWarnBox);
    deleteIfAlive(gpChooseBox);
}
}  // namespace

void KitScreenTest::SetUp()
{
    // An ASSERT in SetUp ends the test before its body runs.
    ASSERT_TRUE(programDir.isValid());
    const QString images = sourceDir() + QStringLiteral("/resources/images");
    // The links must exist before main_init, which loads the text table and pictures from the
    // working folder.
    ASSERT_TRUE(QFile::link(images, programDir.filePath(QStringLiteral("images"))));
    programDir.linkBuildFolder(QStringLiteral("Translator"));
    main_init();
    setLanguage(0);
}

void KitScreenTest::TearDown()
{
    deleteSharedPopups();
    setLanguage(0);
}

void KitScreenTest::setLanguage(int lan)
{
    useStationLanguage(lan, QStringLiteral("./Translator"));
}

QImage KitScreenTest::render(QWidget* widget, const QString& name)
{
    // Polishing, layout activation and pending events settle fonts and geometry before the grab.
    widget->ensurePolished();
    if (widget->layout())
        widget->layout()->activate();
    QApplication::processEvents();
    const QImage image = widget->grab().toImage();
    // For example, "colorbutton" in language 3 is saved as widgets/colorbutton_lang3.png.
    const QString path =
        artifactPath(QStringLiteral("widgets/%1_lang%2.png").arg(name).arg(gLan));
    // A failed save is recorded, but the picture is still returned for the test's own checks.
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

QString KitScreenTest::missingGlyphs(const QFont& font, const QString& text)
{
    return qntest::missingGlyphs(font, text);
}

std::string KitScreenTest::textFitFailures(QWidget* root)
{
    // Faults are joined one per line, so the result is "" exactly when nothing fails, which is
    // what the tests compare against.
    return checkTextFit(root, gLan, kitPaintedTexts).join(QLatin1Char('\n')).toStdString();
}

QStringList KitScreenTest::textsWithoutGlyphs(QWidget* root)
{
    // findChildren searches the whole tree, and the root is put in front so that its own text is
    // checked too.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    QStringList faults;
    for (QWidget* w : widgets) {
        w->ensurePolished();
        QString text;
        // Only buttons, labels and line edits give a text. A line edit not in Normal echo mode is
        // checked with an empty text, since its characters are not shown.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            text = e->echoMode() == QLineEdit::Normal ? e->text() : QString();
        const QString missing = missingGlyphs(w->font(), text);
        if (!missing.isEmpty()) {
            faults << QStringLiteral("%1: %2 (%3)")
                          .arg(QLatin1String(w->metaObject()->className()), text, missing);
        }
        // Glyphs from a family the language set-up does not name are
        // fontconfig's pick: they differ from machine to machine.
        for (const QString& stray : strayGlyphs(w->font(), text, languagefonts::drawingFamilies(gLan)))
            faults << QStringLiteral("%1: %2").arg(QLatin1String(w->metaObject()->className()), stray);
    }
    return faults;
}

QAbstractButton* KitScreenTest::buttonWithText(QWidget* root, const QString& text)
{
    return qntest::buttonWithText(root, text);
}

bool KitScreenTest::showActive(QWidget* window)
{
    window->show();
    // Returns false when the window never becomes exposed.
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // No window manager under Xvfb: ask for the input focus ourselves.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

int KitScreenTest::fontPixelSize(QWidget* widget)
{
    // Polishing applies the style sheet first, so the size seen is the one the sheet sets.
    widget->ensurePolished();
    return widget->font().pixelSize();
}

}  // namespace qntest
