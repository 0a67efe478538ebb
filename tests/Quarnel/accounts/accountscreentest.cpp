/*
 * Sets up and tears down the fixture for the account screen tests, and provides its helpers. SetUp
 * builds the window and both input pads first. It then loads a fresh manager in start-up order,
 * installs it as the singleton and as the guard's target, and pins the boot clock. TearDown undoes
 * this in reverse: it clears the clock and the singleton, then closes and removes the default SQL
 * connection. checkScreen renders a widget and saves the picture. It fails the test on any text
 * that overflows its box, lacks glyphs, or is drawn from fonts outside the language's set.
 */
#include "accountscreentest.h"

#include <QtCore/QCoreApplication>
#include <QtSql/QSqlDatabase>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLayout>

#include "accountmanager.h"
#include "artifacts.h"
#include "edit.h"
#include "globals.h"
#include "kitglobals.h"
#include "languagefonts.h"
#include "numberinput.h"
#include "stationclock.h"
#include "testsupport.h"

namespace qntest {

void AccountScreenTest::SetUp()
{
    KitScreenTest::SetUp();
    window = std::make_unique<FakeMainWindow>();
    window->setGeometry(0, 0, 1920, 1080);
    gpNumPad = new NumberInput(nullptr);
    gpNumCharPad = new NumCharInput(nullptr);

    // This name is fixed before the manager exists, and useLanguage fixes it again after a
    // language change.
    gStrAccounNoneName = QCoreApplication::translate("AccountManager", "未登录");
    manager = new AccountManager;
    // The singleton is set by hand because init is not called. TearDown clears it right after
    // deleting the manager, so nothing reaches a freed object.
    AccountManager::_instance = manager;
    manager->curAccountInfo.reset();
    manager->initDB();
    manager->loadAccountInfoFromDB();
    manager->laodParamFromDB();
    manager->checkAccountInfo();
    // The manager starts with admin as the last login name and face login off.
    manager->lastLoginName = QStringLiteral("admin");
    manager->isUseFace = false;
    // As init does: the screens' holds follow the account through it.
    AccountGuardApi::install(manager);
    // Login delays run on a clock the tests move.
    BootClock::setOverride(3600000);
}

void AccountScreenTest::TearDown()
{
    BootClock::clearOverride();
    delete manager;
    manager = nullptr;
    AccountManager::_instance = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    window.reset();
    KitScreenTest::TearDown();
}

void AccountScreenTest::useLanguage(int lan)
{
    setLanguage(lan);
    gStrAccounNoneName = QCoreApplication::translate("AccountManager", "未登录");
}

QAbstractButton* AccountScreenTest::button(QWidget* root, const QString& text)
{
    QAbstractButton* found = buttonWithText(root, text);
    EXPECT_NE(found, nullptr) << "no button " << text.toStdString();
    return found;
}

void AccountScreenTest::checkScreen(QWidget* widget, const QString& name)
{
    widget->ensurePolished();
    // The layout is activated and events are processed before the grab, so the picture shows the
    // final geometry.
    if (widget->layout())
        widget->layout()->activate();
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    // For example, name "login" under language 2 gives "accounts/login_lang2.png".
    const QString path = artifactPath(QStringLiteral("accounts/%1_lang%2.png").arg(name).arg(gLan));
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_EQ(textFitFailures(widget), std::string()) << name.toStdString();
    const QStringList missing = textsWithoutGlyphs(widget);
    EXPECT_TRUE(missing.isEmpty()) << name.toStdString() << ": "
                                   << missing.join(QLatin1Char('\n')).toStdString();
    // Everything painted, table cells and header sections included.
    const QStringList stray = strayGlyphs(widget, languagefonts::drawingFamilies(gLan));
    EXPECT_TRUE(stray.isEmpty()) << name.toStdString() << ": " << stray.join(QLatin1Char('\n')).toStdString();
}

}  // namespace qntest
